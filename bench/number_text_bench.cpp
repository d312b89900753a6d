// Number text against the standard library's conversions on the same values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "chart_data/number_text.h"

namespace {

using namespace chartfile;

std::vector<double> sampleValues() {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  std::vector<double> values(4096);
  for (double& v : values) v = wide(random);
  return values;
}

const std::vector<double>& values() {
  static const std::vector<double> v = sampleValues();
  return v;
}

std::vector<std::string> texts(const char* separator) {
  std::vector<std::string> t;
  for (double v : values()) t.push_back(numberToText(v, separator));
  return t;
}

void WriteNumberText(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    for (double v : values()) {
      out.clear();
      appendNumberText(out, v, ".");
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
}
BENCHMARK(WriteNumberText);

void WriteToCharsGeneral15(benchmark::State& state) {
  char buffer[64];
  for (auto _ : state) {
    for (double v : values()) {
      auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
      benchmark::DoNotOptimize(r.ptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
}
BENCHMARK(WriteToCharsGeneral15);

void ReadNumberText(benchmark::State& state, const char* separator) {
  const auto t = texts(separator);
  for (auto _ : state)
    for (const auto& s : t) benchmark::DoNotOptimize(textToNumber(s, separator));
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK_CAPTURE(ReadNumberText, point, ".");
BENCHMARK_CAPTURE(ReadNumberText, comma, ",");

void ReadFromChars(benchmark::State& state) {
  const auto t = texts(".");
  for (auto _ : state)
    for (const auto& s : t) {
      double v;
      std::from_chars(s.data(), s.data() + s.size(), v);
      benchmark::DoNotOptimize(v);
    }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(t.size()));
}
BENCHMARK(ReadFromChars);

}  // namespace
