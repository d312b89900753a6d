#pragma once
// Benchmark inputs, written once into the temporary directory by the program's
// own writer (never committed).
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "chart_data/number_text.h"

namespace chartfile::bench {

enum class Order { ascending, descending, random };

// 1,000,000 lines (about 55 MB): X counts 0..999,999 in the order asked for,
// then three Y fields.
inline std::filesystem::path millionLines(Order order) {
  static const char* names[] = {"ascending", "descending", "random"};
  const auto file = std::filesystem::temp_directory_path() /
                    (std::string("chartfile-bench-v2-") + names[static_cast<int>(order)] + ".txt");
  if (std::filesystem::exists(file)) return file;
  std::vector<int> xs(1'000'000);
  std::iota(xs.begin(), xs.end(), 0);
  if (order == Order::descending) std::reverse(xs.begin(), xs.end());
  if (order == Order::random) std::shuffle(xs.begin(), xs.end(), std::mt19937(3));
  std::string text;
  for (int x : xs) {
    const double t = x / 1000.0;
    for (double v : {static_cast<double>(x), t * t / 3, 4 * std::sin(t), t / 7}) {
      appendNumberText(text, v, ".");
      text += ' ';
    }
    text += "\r\n";
  }
  std::ofstream(file, std::ios::binary) << text;
  return file;
}

// One line of 100,000 fields: 99,999 series of one point.
inline std::filesystem::path wideLine() {
  const auto file = std::filesystem::temp_directory_path() / "chartfile-bench-v2-wide.txt";
  if (std::filesystem::exists(file)) return file;
  std::string line;
  for (int i = 0; i < 100'000; ++i) line += std::to_string(i) + " ";
  std::ofstream(file, std::ios::binary) << line << "\r\n";
  return file;
}

}  // namespace chartfile::bench
