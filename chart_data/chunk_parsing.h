#pragma once
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "chart/column.h"

namespace chartfile {

// Points of one run of lines: one X column shared by the series and one Y
// column per series, Y already raised by its series' position. Sorted by X
// (stable: equal X in line order) unless said otherwise.
struct PointColumns {
  Column x;
  std::vector<Column> y;
  std::size_t size() const { return x.size(); }
};

// Y + k formed in extended precision and stored as a double: the Y of series k.
double raised(double y, std::size_t k);

// Sorts points [at, at + n) of the columns by X, equal X in the order they
// stand, with one order found for all columns.
void sortByX(PointColumns& points, std::size_t at, std::size_t n);

// Where a chunk stopped short of its end.
struct ChunkFault {
  long long line = 0;       // from 0, within the chunk
  long long field = 0;      // from 1; 1 is the X field
  std::string message;      // of the field's error; empty when `other` is set
  std::exception_ptr other; // anything else, out of memory say
  // The values that line gave before the failing field: X (when field > 1)
  // and the raised Y of the series before the failing one.
  double x = 0;
  std::vector<double> y;
};

struct ParsedChunk {
  PointColumns points;  // the chunk's whole lines before any fault
  long long lines = 0;  // lines in the chunk, or up to its fault
  bool endsText = false;  // a NUL in the chunk ends the text there
  bool faulted = false;
  ChunkFault fault;
};

// Reads every line of `text` (whole lines, from chunk cutting; a NUL ends the
// text) as the data file's lines are read: the X field, then one Y field per series, Y + k in
// extended precision. Stops at the first faulty field. Reuses the room `out`
// already holds. Throws only when memory runs out while it records a fault.
void parseChunk(std::string_view text, std::size_t seriesCount, std::string_view decimalSeparator,
                ParsedChunk& out);

}  // namespace chartfile
