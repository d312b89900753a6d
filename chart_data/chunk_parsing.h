#pragma once
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chart/column.h"
#include "chart_data/load_fault.h"
#include "chart_data/number_text.h"

namespace chartfile {

// Ranges of X that points are put in to be sorted apart, chosen from a
// sample so that each gets about as many: X maps to one of 2^16 cells, by the
// bits of X between the sample's least and greatest, and each cell to the
// bucket that holds it. Buckets follow each other in X; equal X share one.
class XBuckets {
 public:
  XBuckets(std::span<const double> sample, std::size_t buckets);
  std::size_t count() const { return count_; }
  std::size_t of(double x) const { return bucket_[cell(x)]; }

 private:
  static constexpr int kCellBits = 16;
  std::size_t cell(double x) const {
    const std::uint64_t key = orderedKey(x);
    return key <= low_ ? 0 : std::min<std::uint64_t>((key - low_) >> shift_, (1u << kCellBits) - 1);
  }
  // The bits of x, ordered as the values are; -0 and +0 are one value.
  static std::uint64_t orderedKey(double x) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(x == 0 ? 0.0 : x);
    return bits >> 63 ? ~bits : bits | (std::uint64_t{1} << 63);
  }

  std::uint64_t low_ = 0;
  int shift_ = 0;
  std::size_t count_ = 1;
  std::vector<std::uint16_t> bucket_;
};

// Points of a run of lines: one X column shared by the series and one Y
// column per series, Y already raised by its series' position.
struct PointColumns {
  Column x;
  std::vector<Column> y;
  std::size_t size() const { return x.size(); }
};

// Y + k formed in extended precision and stored as a double: the Y of series k.
double raised(double y, std::size_t k);

// Where a chunk stopped short of its end, the line counted from 0 within it,
// and the values that line gave before the failing field: X (when field > 1)
// and the raised Y of the series before the failing one.
struct ChunkFault : LoadFault {
  double x = 0;
  std::vector<double> y;
};

// The fault of the field that `error` names.
inline LoadFault::Kind faultOf(NumberError error) {
  return error == NumberError::overflow ? LoadFault::Kind::overflow : LoadFault::Kind::notANumber;
}

// Room for the points of a whole load, which chunks may be parsed straight
// into, each at its own offset: X and each Y column, `capacity` points each.
struct PointPlace {
  double* x = nullptr;
  std::vector<double*> y;
  std::size_t capacity = 0;
  std::size_t first = 0;  // where the first chunk's points go
};

struct ParsedChunk {
  PointColumns points;  // the chunk's whole lines before any fault, in line order
  // Or, when inPlace, `points` is empty and its points went into a PointPlace:
  // `placed` of them from `placedAt` on.
  bool inPlace = false;
  std::size_t placedAt = 0;
  std::size_t placed = 0;
  long long lines = 0;  // lines in the chunk, or up to its fault
  bool endsText = false;  // a NUL in the chunk ends the text there
  bool faulted = false;
  ChunkFault fault;
  // Fields a grammar read as gaps, not as faults (the import's), and the
  // first of them (its line from 0 in the chunk).
  std::size_t notNumbers = 0;
  LoadFault firstNotNumber;
};

// Reads every line of `text` (whole lines, from chunk cutting; a NUL ends the
// text) as the data file's lines are read: the X field, then one Y field per series, Y + k in
// extended precision, the points in line order. Stops at the first faulty field, or where the
// columns find no room (outOfMemory). Reuses the room `out` already holds. Throws only when memory
// runs out while it records a fault.
void parseChunk(std::string_view text, std::size_t seriesCount, std::string_view decimalSeparator,
                ParsedChunk& out);

// The lines parseChunk() reads of `text`, before a NUL: the most points it gives.
std::size_t chunkLines(std::string_view text);

// parseChunk() with the points written into `place` from `at` on, which has
// room for chunkLines(text) of them; out.points is left empty.
void parseChunkInto(std::string_view text, std::size_t seriesCount, std::string_view decimalSeparator,
                    const PointPlace& place, std::size_t at, ParsedChunk& out);

}  // namespace chartfile
