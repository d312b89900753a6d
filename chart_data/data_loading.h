#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "chart/chart.h"
#include "chart/list_index_error.h"

namespace chartfile {

// A field of the data file that is not number text, or beyond a double. what()
// is the reader's own message; line() and field() count from 1, field 1 being
// the X field.
class DataFileError : public std::runtime_error {
 public:
  DataFileError(const std::string& message, long long line, long long field, std::filesystem::path file);
  long long line() const { return line_; }
  long long field() const { return field_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  long long line_;
  long long field_;
  std::filesystem::path file_;
};

// A data file that holds no line: "List index out of bounds (0)", and the file.
class EmptyDataFileError : public ListIndexError {
 public:
  explicit EmptyDataFileError(std::filesystem::path file) : ListIndexError(0), file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

// "load": frees every series of `chart`, reads `file` whole, makes one series per
// field of the first line after its X field, and adds to series k, for every
// line, the point (X, Y_k + k) with colour 255 + k, keeping X ascending.
// Lines end at CR LF, LF or CR; a NUL ends the text; a field is a run of
// characters followed by a space (0x20), and what follows the last space of a
// line is ignored. Throws, keeping every point added so far:
//   "Cannot open file \"<full path>\". <system text>";
//   EmptyDataFileError "List index out of bounds (0)" for an empty file;
//   DataFileError for a field: "'<field>' is not a valid floating point value"
//   or "Floating point overflow";
//   "Stream read error" when reading the file fails;
//   std::bad_alloc when memory runs out.
void loadChart(TChart& chart, const std::filesystem::path& file, std::string_view decimalSeparator);

}  // namespace chartfile
