#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "chart_data/chunk_parsing.h"
#include "util/parallel.h"

namespace chartfile {

// The first line of the data file, which makes the series, one per field after
// its X field, and gives each of them its first point. A line of many fields
// is read in pieces on several threads, with the result of reading it field by
// field.
class FirstLine {
 public:
  // Counts the fields of `line` (a NUL already cut off; read until read()
  // returns) in pieces of about `pieceBytes`, on the threads of `run`.
  FirstLine(std::string_view line, std::size_t pieceBytes, ParallelRunner run);

  std::size_t seriesCount() const { return seriesCount_; }

  // Reads the X field and a Y field per series, Y + k in extended precision,
  // up to the first faulty field; out of memory, a fault that names no field.
  void read(std::string_view decimalSeparator);

  double x() const { return x_; }
  // The raised Y of every series, or of those before a faulty field.
  const std::vector<double>& y() const { return y_; }
  // Line 0 and the field of the first fault, with its message.
  const std::optional<ChunkFault>& fault() const { return fault_; }

 private:
  void readPieces(std::string_view decimalSeparator);

  std::string_view line_;
  std::size_t pieceBytes_;
  ParallelRunner run_;
  std::vector<std::size_t> spacesBefore_;  // in the line before each piece
  std::size_t seriesCount_ = 0;
  double x_ = 0;
  std::vector<double> y_;
  std::optional<ChunkFault> fault_;
};

}  // namespace chartfile
