// Number text against the standard library's conversions on the same values.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chart_data/number_text.h"

namespace {

using namespace chartfile;

// The fixed seed gives the same 4096 values in every run, so the writing and reading benchmarks
// compare on equal numbers.
std::vector<double> sampleValues() {
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> wide(-1e6, 1e6);
  std::vector<double> values(4096);
  for (double& v : values) v = wide(random);
  return values;
}

// Built on the first call and then shared by reference, so later passes over it cost no
// generation.
const std::vector<double>& values() {
  static const std::vector<double> v = sampleValues();
  return v;
}

// Whoever reads these texts back has to pass the same separator.
std::vector<std::string> texts(const char* separator) {
  std::vector<std::string> t;
  for (double v : values()) t.push_back(numberToText(v, separator));
  return t;
}

void WriteNumberText(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    for (double v : values()) {
      // Clearing keeps the string's capacity, so after the first few numbers the loop measures
      // conversion rather than allocation.
      out.clear();
      appendNumberText(out, v, ".");
      benchmark::DoNotOptimize(out.data());
    }
  }
  // Counts numbers, not passes: each iteration converts all 4096, which makes the reported rate
  // one per number.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
}
BENCHMARK(WriteNumberText);

void WriteToCharsGeneral15(benchmark::State& state) {
  char buffer[64];
  for (auto _ : state) {
    for (double v : values()) {
      // At 15 significant digits the longest text, with sign, point and exponent, stays far below
      // 64 characters, so the result needs no check.
      auto r = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
      benchmark::DoNotOptimize(r.ptr);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values().size()));
}
BENCHMARK(WriteToCharsGeneral15);

void ReadNumberText(benchmark::State& state, const char* separator) {
  // The texts are made before the timed loop, which leaves only the parsing in the measurement.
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

// The data file's fields as the loader reads them: lines of X and three Y
// fields with the digits "save" writes, in one text.
std::string dataFileLines() {
  std::string text;
  for (int i = 0; i < 20000; ++i) {
    // For i = 20, t is 1 and the line holds 20, 1/3, 4 sin 1 and 1/7, each followed by a space.
    const double t = i / 20.0;
    for (double v : {static_cast<double>(i), t * t / 3, 4 * std::sin(t), t / 7}) {
      appendNumberText(text, v, ".");
      text += ' ';
    }
    text += "\r\n";
  }
  return text;
}

void ReadDataFileFields(benchmark::State& state) {
  const std::string text = dataFileLines();
  std::int64_t fields = 0;
  for (auto _ : state) {
    std::string_view rest = text;
    double value = 0;
    std::string_view fault;
    while (!rest.empty()) {
      for (int f = 0; f < 4; ++f) {
        if (readNumberField(rest, rest.size(), ".", value, fault) != NumberError::none) state.SkipWithError("not a number");
        benchmark::DoNotOptimize(value);
      }
      // Drops the "\r\n", which is at the front only if the fourth read has also taken the space
      // after its field.
      rest.remove_prefix(2);
      fields += 4;
    }
  }
  state.SetItemsProcessed(fields);
}
BENCHMARK(ReadDataFileFields);

}  // namespace
