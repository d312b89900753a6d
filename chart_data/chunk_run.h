#pragma once
#include <cstddef>
#include <cstdint>

#include "chart_data/chunk_pool.h"
#include "chart_data/data_loading.h"
#include "chart_data/line_chunks.h"
#include "chart_data/runs_in_file_order.h"

namespace chartfile {

// Where a load's chunks come from: a regular file by ranges from where its
// text starts (ranges), or anything else a chunk at a time (stream).
struct ChunkSource {
  const FileRanges* ranges = nullptr;
  ChunkReader* stream = nullptr;
  std::size_t chunkBytes = 1;
};

// The part of a load after its header, whatever the grammar: chunk 0, which
// the caller has put in its slot (as text, or as the range from where the text
// starts), and every chunk after it are parsed on `pool`, kept by `kept` in
// file order up to the first fault, and handed over to `result`, with progress
// and a cancel through `options`. Sets result.bytesRead and result.fault;
// throws what else stopped the reading (LoadCancelled, std::bad_alloc, a read
// error of a stream), every point read before it kept.
void readChunks(const ChunkSource& source, ChunkPool& pool, RunsInFileOrder& kept, const LoadOptions& options,
                LoadResult& result);

}  // namespace chartfile
