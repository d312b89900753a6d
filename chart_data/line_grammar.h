#pragma once
#include <cstddef>
#include <string_view>

#include "chart_data/chunk_parsing.h"

namespace chartfile {

// How the lines of a chunk become columns of values: the seam between cutting
// a file into chunks of whole lines (FileRanges, ChunkReader) and the columns
// a load keeps (RunsInFileOrder). A grammar is made once a load knows what
// its lines hold (for the data file, from its first line) and then parses
// chunks on every worker thread at once, each with its own `out`.
//
// A grammar for other files is a second implementation beside the data
// file's, not a second loader: its own column count (out.points.y may hold
// any number of columns beside X, the first), gaps as NaN in any column,
// and, where its rows keep file order, sortsByX() false.
class LineGrammar {
 public:
  virtual ~LineGrammar() = default;

  // Reads every line of `text` (whole lines; a NUL ends the text there, which
  // sets out.endsText) and appends, for each, one value to out.points.x and
  // to each column of out.points.y, all columns kept the same length, in line
  // order; out.lines counts the lines read. Stops at the first fault of the
  // chunk: out.faulted, and out.fault with its kind, its line (from 0 in the
  // chunk), field and text, and the values that line gave before it (which a
  // load keeps after every other point). Reuses the room `out` holds. Throws
  // only std::bad_alloc, when memory runs out while it records a fault.
  virtual void parse(std::string_view text, ParsedChunk& out) const = 0;

  // Whether a load sorts the rows by X (equal X in file order) before it
  // hands them over, as the data file's series keep X ascending.
  virtual bool sortsByX() const = 0;

  // Whether chunks may be parsed straight into the load's columns: parse()
  // with the rows written at an offset of a PointPlace, which saves copying
  // them there after. Without it, rowsIn() and parseInto() are not called.
  virtual bool parsesInPlace() const { return false; }
  // The most rows parse() could make of `text`.
  virtual std::size_t rowsIn(std::string_view /*text*/) const { return 0; }
  // parse(), the rows written into `place` from `at` on (room for rowsIn(text)
  // of them), out.points left empty and out.inPlace set.
  virtual void parseInto(std::string_view /*text*/, const PointPlace& /*place*/, std::size_t /*at*/,
                         ParsedChunk& /*out*/) const {}
};

// The data file's lines: the X field, then one Y field per series, each
// followed by a space (what follows the last space is ignored), Y + k in
// extended precision; sorted by X.
class DataFileGrammar final : public LineGrammar {
 public:
  DataFileGrammar(std::size_t seriesCount, std::string_view decimalSeparator)
      : seriesCount_(seriesCount), decimalSeparator_(decimalSeparator) {}
  void parse(std::string_view text, ParsedChunk& out) const override {
    parseChunk(text, seriesCount_, decimalSeparator_, out);
  }
  bool sortsByX() const override { return true; }
  bool parsesInPlace() const override { return true; }
  std::size_t rowsIn(std::string_view text) const override { return chunkLines(text); }
  void parseInto(std::string_view text, const PointPlace& place, std::size_t at, ParsedChunk& out) const override {
    parseChunkInto(text, seriesCount_, decimalSeparator_, place, at, out);
  }

 private:
  std::size_t seriesCount_;
  std::string_view decimalSeparator_;
};

}  // namespace chartfile
