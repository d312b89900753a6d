#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "util/stable_order.h"

namespace chartfile {
namespace {

// What the order must be: positions stably sorted by value, where -0 == +0.
std::vector<std::uint32_t> expectedOrder(const std::vector<double>& xs) {
  std::vector<std::uint32_t> order(xs.size());
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return xs[a] < xs[b]; });
  return order;
}

struct Spread {
  std::string name;
  std::function<double(std::mt19937_64&, std::size_t i, std::size_t n)> value;
};

TEST(StableOrder, OrdersEverySpreadAndSizeAsAStableSortWould) {
  const double inf = std::numeric_limits<double>::infinity();
  // Wide spreads split by the top bits first; narrow ones (one bucket of a
  // load) differ in few low bits; equal values must keep their given order.
  const std::vector<Spread> spreads = {
      {"reals in [0, 1)", [](auto& r, auto, auto) { return std::uniform_real_distribution(0.0, 1.0)(r); }},
      {"a narrow bucket", [](auto& r, auto, auto) { return 1000 + std::uniform_real_distribution(0.0, 1e-3)(r); }},
      {"few integers", [](auto& r, auto, auto) { return static_cast<double>(r() % 4); }},
      {"shuffled integers, each about four times",
       [](auto& r, auto, auto n) { return static_cast<double>(r() % (n / 4 + 1)); }},
      {"both signs, zeros of both signs and infinities",
       [inf](auto& r, auto, auto) {
         const double pick[] = {-0.0, 0.0, -1.5, 1.5, -inf, inf, -1e-300, 1e300};
         return r() % 2 ? pick[r() % 8] : std::uniform_real_distribution(-10.0, 10.0)(r);
       }},
      {"all equal", [](auto&, auto, auto) { return 7.25; }},
      {"descending", [](auto&, auto i, auto n) { return static_cast<double>(n - i); }},
      {"ascending with ties", [](auto&, auto i, auto) { return static_cast<double>(i / 3); }},
  };
  std::mt19937_64 random(18);
  StableOrder sorting;  // one, so that each batch runs in the room the last one left
  for (const std::size_t n : {0, 1, 2, 23, 24, 25, 100, 5000, 200000, 3}) {
    for (const Spread& spread : spreads) {
      std::vector<double> xs(n);
      for (std::size_t i = 0; i < n; ++i) xs[i] = spread.value(random, i, n);
      const std::span<const std::uint32_t> order = sorting.of(xs);
      const std::vector<std::uint32_t> expected = expectedOrder(xs);
      ASSERT_EQ(order.size(), n);
      const auto wrong = std::mismatch(order.begin(), order.end(), expected.begin()).first;
      ASSERT_TRUE(wrong == order.end()) << spread.name << ", " << n << " values: wrong from place " << wrong - order.begin();
    }
  }
}

}  // namespace
}  // namespace chartfile
