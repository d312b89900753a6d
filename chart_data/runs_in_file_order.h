#pragma once
#include <optional>
#include <vector>

#include "chart/chart.h"
#include "chart_data/chunk_parsing.h"
#include "chart_data/first_line.h"

namespace chartfile {

// The first fault by file order, with the line counted from the file's start.
struct FileFault {
  long long line = 0;
  ChunkFault at;
};

// The runs of points that parsed chunks make, kept in file order after the
// first line up to the first fault; they go to the series at the end, whatever
// ended the load.
class RunsInFileOrder {
 public:
  RunsInFileOrder(std::vector<TLineSeries*> series, const FirstLine& first);

  // Takes the next chunk's points. False once a chunk stopped at a fault or
  // the end of the text: nothing after it counts.
  bool add(ParsedChunk& chunk);
  const std::optional<FileFault>& fault() const { return fault_; }

  // Hands every point to the series: the first line's and the whole lines
  // after it in X order, then the points of a line cut short, which came last.
  // Out of memory, the last chunks are let go one by one until the ones
  // before them fit, so that what is kept is always the start of the file,
  // and the error is thrown after.
  void handOver(unsigned threads);

 private:
  std::vector<TLineSeries*> series_;
  const FirstLine& first_;
  std::vector<PointColumns> runs_;
  long long linesBefore_ = 1;
  bool ended_ = false;
  std::optional<FileFault> fault_;
};

}  // namespace chartfile
