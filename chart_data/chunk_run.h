#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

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
// First the pool's threads touch room for `touchPoints` points (see
// RunsInFileOrder::touch), with progress meanwhile; a cancel then keeps only
// what `kept` held before chunk 0.
void readChunks(const ChunkSource& source, ChunkPool& pool, RunsInFileOrder& kept, const LoadOptions& options,
                LoadResult& result, std::size_t touchPoints);

// The lines a regular file is thought to hold after `sample`, its first
// chunk's text from where the ranges' text starts, and never more than
// `most`: the sample's lines and, for the rest, the density of a few windows
// spread over the file, since line lengths drift along a file (X gains
// digits, say), and the room reserved for the guess stays with the series.
std::size_t expectedLines(std::string_view sample, const FileRanges& ranges, std::size_t most);

}  // namespace chartfile
