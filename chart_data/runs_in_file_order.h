#pragma once
#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

#include "chart_data/chunk_parsing.h"
#include "chart_data/data_loading.h"
#include "chart_data/first_line.h"
#include "util/parallel.h"

namespace chartfile {

// The points of the first line and of the parsed chunks after it, copied in
// file order into one set of columns up to the first fault; they go to the
// load's result at the end, sorted by X, whatever ended the load.
//
// Out of memory, what is kept is the points of the chunks before the failure,
// and never fewer with more memory: the columns are reserved once, before any
// chunk goes to a worker, for the points expected, together with room for the
// rest of the load (the workers' chunks and the sort); where that does not
// fit, for a smaller share of them, in fixed steps. A chunk is then only
// copied in. Which steps fit depends on the memory alone, never on how the
// threads ran.
class RunsInFileOrder {
 public:
  // `expectedPoints`: the lines the file is thought to hold after the first,
  // `leastPoints` the fewest worth the room besides (below them, halves
  // without it down to 1024 points; where not even those fit, the first
  // line is all that is kept); `workBytes`: what the workers may allocate
  // meanwhile. `threads` sort, where `sortByX`.
  RunsInFileOrder(std::size_t seriesCount, const FirstLine& first, bool sortByX, std::size_t expectedPoints,
                  std::size_t leastPoints, std::size_t workBytes, unsigned threads);
  // Rows of a file whose first line is no row but a header (the import's):
  // the chunks start after `linesBefore` lines of the file.
  RunsInFileOrder(std::size_t seriesCount, long long linesBefore, bool sortByX, std::size_t expectedPoints,
                  std::size_t leastPoints, std::size_t workBytes, unsigned threads);

  // Has the threads of `run` touch the room of the first `points` points, so
  // that copying chunks in does not fault in pages on one thread; `tick` is
  // called on this thread between steps, and must not throw.
  void touch(std::size_t points, const ParallelRunner& run, const std::function<void()>& tick);

  // The room for chunks to be parsed straight into (see ChunkPool::placeInto),
  // before any chunk is taken: every point reserved for, the first line's
  // ahead of the chunks'. None without columns.
  std::optional<PointPlace> place();

  // Takes the next chunk's points: copied in, or, when the chunk was parsed
  // in place, where place() put them, just after the points before. False
  // once a chunk stopped at a fault or the end of the text: nothing after it
  // counts. Where the columns got less than the expected points and the
  // chunk does not fit in them, or they cannot grow, throws std::bad_alloc
  // keeping none of the chunk's points, and nothing after it counts.
  bool add(ParsedChunk& chunk);
  // The first fault, its line counted from 1 in the file.
  const std::optional<ChunkFault>& fault() const { return fault_; }
  // The fields that the chunks taken read as gaps, and the first of them, its
  // line counted from 1 in the file.
  std::size_t notNumbers() const { return notNumbers_; }
  const std::optional<LoadFault>& firstNotNumber() const { return firstNotNumber_; }

  // Hands every point to `result` in X order, and the points of a line cut
  // short, which come last. Out of memory, the last chunks are let go one by
  // one until the sort of the ones before them fits, so that what is kept is
  // always the start of the file, and the error is thrown after.
  // `run` runs the sort on the load's threads; `tick` is called on this
  // thread while it goes on, and must not throw.
  void handOver(LoadResult& result, const ParallelRunner& run, const std::function<void()>& tick);

 private:
  void reserve(std::size_t points, std::size_t leastPoints, std::size_t workBytes);
  void giveFirstLine(LoadResult& result) const;

  std::size_t seriesCount_;
  const FirstLine* first_;  // null: no first line apart
  bool sortByX_;
  unsigned threads_;
  PointColumns points_;            // the first line's and every chunk's after it
  std::size_t count_ = 0;          // points in them; beyond, room touched or not
  std::vector<std::size_t> ends_;  // of each chunk's points in them
  bool capped_ = false;            // the columns hold what memory allowed: they never grow
  long long linesBefore_ = 1;
  bool ended_ = false;
  bool endedAtNul_ = false;
  std::optional<ChunkFault> fault_;
  std::size_t notNumbers_ = 0;
  std::optional<LoadFault> firstNotNumber_;
};

}  // namespace chartfile
