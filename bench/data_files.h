#pragma once
// Benchmark inputs, written once into the temporary directory by the program's
// own writer (never committed).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "chart_data/number_text.h"

namespace chartfile::bench {

enum class Order { ascending, descending, random };

// About 55 bytes a line at 1M lines, 63 at 100M.
inline std::uintmax_t approximateBytes(std::int64_t lines) { return static_cast<std::uintmax_t>(lines) * 64; }

// `lines` lines: X counts 0..lines-1 in the order asked for, then three Y
// fields (the same curves whatever the count). Written in blocks formatted on
// every core, as 100M lines take minutes on one.
inline std::filesystem::path linesFileName(std::int64_t lines, Order order) {
  static const char* names[] = {"ascending", "descending", "random"};
  return std::filesystem::temp_directory_path() /
         ("chartfile-bench-v3-" + std::to_string(lines) + "-" + names[static_cast<int>(order)] + ".txt");
}
inline std::filesystem::path linesFile(std::int64_t lines, Order order) {
  const auto file = linesFileName(lines, order);
  if (std::filesystem::exists(file)) return file;
  std::vector<std::int64_t> xs(static_cast<std::size_t>(lines));
  std::iota(xs.begin(), xs.end(), 0);
  if (order == Order::descending) std::reverse(xs.begin(), xs.end());
  if (order == Order::random) std::shuffle(xs.begin(), xs.end(), std::mt19937_64(3));
  const double scale = static_cast<double>(lines) / 1000.0;
  const auto format = [&](std::size_t begin, std::size_t end) {
    std::string text;
    for (std::size_t i = begin; i < end; ++i) {
      const double t = static_cast<double>(xs[i]) / scale;
      for (double v : {static_cast<double>(xs[i]), t * t / 3, 4 * std::sin(t), t / 7}) {
        appendNumberText(text, v, ".");
        text += ' ';
      }
      text += "\r\n";
    }
    return text;
  };
  const auto temporary = std::filesystem::path(file) += ".part";
  std::ofstream out(temporary, std::ios::binary);
  const std::size_t block = 1 << 18;
  const std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
  for (std::size_t at = 0; at < xs.size(); at += block * workers) {
    std::vector<std::future<std::string>> parts;
    for (std::size_t b = at; b < std::min(xs.size(), at + block * workers); b += block)
      parts.push_back(std::async(std::launch::async, format, b, std::min(xs.size(), b + block)));
    for (auto& part : parts) out << part.get();
  }
  out.close();
  // Renamed only when whole, so that an interrupted run never leaves a short file behind.
  std::filesystem::rename(temporary, file);
  return file;
}

// The data file's lines, X ascending, as a user's CSV: "x,a,b,c" with LF line
// ends, the values with the same digits; made from the data file once and kept.
inline std::filesystem::path csvFile(std::int64_t lines) {
  namespace fs = std::filesystem;
  const fs::path file = fs::temp_directory_path() / ("chartfile-bench-v3-" + std::to_string(lines) + "-ascending.csv");
  if (fs::exists(file)) return file;
  std::ifstream in(linesFile(lines, Order::ascending), std::ios::binary);
  const fs::path temporary = fs::path(file) += ".part";
  std::ofstream out(temporary, std::ios::binary);
  out << "x,a,b,c\n";
  std::string line;
  while (std::getline(in, line)) {
    // "x a b c \r": the fields each with their space, then the CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.back() == ' ') line.pop_back();
    std::replace(line.begin(), line.end(), ' ', ',');
    out << line << '\n';
  }
  out.close();
  fs::rename(temporary, file);
  return file;
}

// Empty when the file of `lines` lines is there or fits on the disk with 10 GB
// to spare; otherwise why it is not written.
inline std::string whyNoLinesFile(std::int64_t lines, Order order) {
  if (std::filesystem::exists(linesFileName(lines, order))) return {};
  const std::uintmax_t free = std::filesystem::space(std::filesystem::temp_directory_path()).available;
  if (approximateBytes(lines) + (std::uintmax_t{10} << 30) < free) return {};
  return "skipped: " + std::to_string(approximateBytes(lines) >> 20) + " MB needed, " + std::to_string(free >> 20) +
         " MB free in " + std::filesystem::temp_directory_path().string();
}

// One line of 1,000,000 fields: 999,999 series of one point.
inline std::filesystem::path wideLine() {
  const auto file = std::filesystem::temp_directory_path() / "chartfile-bench-v3-wide.txt";
  if (std::filesystem::exists(file)) return file;
  std::string line;
  for (int i = 0; i < 1'000'000; ++i) line += std::to_string(i) + " ";
  std::ofstream(file, std::ios::binary) << line << "\r\n";
  return file;
}

}  // namespace chartfile::bench
