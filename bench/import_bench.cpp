// Reading chunks of users' own files: a million lines of four fields, as one
// chunk on one thread, the way the pool reads each of its pieces.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "chart_data/import_chunk.h"
#include "chart_data/import_layout.h"

namespace {

using namespace chartfile;

// The values depend on the row number alone, so each call with the same arguments builds the same
// text. With dates, X advances one millisecond a row: row 61,001 reads 00:01:01.001.
std::string table(const char* separator, bool decimalComma, bool dates) {
  std::string text;
  char line[160];
  for (int i = 0; i < 1'000'000; ++i) {
    const double a = std::sin(i * 0.001), b = std::cos(i * 0.003) * 1e3, c = i * 0.25;
    int n;
    if (dates)
      n = std::snprintf(line, sizeof line, "2026-12-24T%02d:%02d:%02d.%03dZ%s%.9g%s%.9g%s%.9g\n", i / 3600000 % 24,
                        i / 60000 % 60, i / 1000 % 60, i % 1000, separator, a, separator, b, separator, c);
    else
      n = std::snprintf(line, sizeof line, "%d%s%.9g%s%.9g%s%.9g\n", i, separator, a, separator, b, separator, c);
    // snprintf returns the length the full line needs, so `line` must hold the longest row or this
    // would read past it.
    std::string one(line, static_cast<std::size_t>(n));
    // This changes every dot in the row, so the separator must be neither a dot nor a comma here.
    if (decimalComma)
      for (char& k : one)
        if (k == '.') k = ',';
    text += one;
  }
  return text;
}

void readChunk(benchmark::State& state, const char* separator, bool decimalComma, bool dates) {
  const std::string text = table(separator, decimalComma, dates);
  // Found once, outside the loop, so the timing leaves it out.
  const ImportLayout layout = sniffLayout(std::string_view(text).substr(0, 4096));
  for (auto _ : state) {
    // A new chunk each time, so the growth of its columns is timed too.
    ImportChunk chunk;
    parseImportChunk(layout, text, 1, chunk);
    benchmark::DoNotOptimize(chunk.columns.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  // Four million fields an iteration over the elapsed time, inverted to seconds a field: 100 ms an
  // iteration gives 25 ns.
  state.counters["ns_a_field"] = benchmark::Counter(static_cast<double>(state.iterations()) * 4e6,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(readChunk, comma, ",", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readChunk, whitespace, "  ", false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readChunk, semicolon_decimal_comma, ";", true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(readChunk, iso_dates, ",", false, true)->Unit(benchmark::kMillisecond);

}  // namespace
