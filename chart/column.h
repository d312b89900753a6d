#pragma once
#include <cstddef>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "util/uninitialised_allocator.h"

namespace chartfile {

// A column of X or Y values; resize() leaves new values unset.
using Column = std::vector<double, UninitialisedAllocator<double>>;

// A column that holds a single value in place and more in a Column: a series
// of one point, which a wide line makes by the million, needs no block of its own.
class SmallColumn {
 public:
  std::size_t size() const { return values().size(); }
  bool empty() const { return size() == 0; }
  std::span<const double> values() const {
    if (const double* one = std::get_if<double>(&values_)) return {one, 1};
    return std::get<Column>(values_);
  }
  double operator[](std::size_t i) const { return values()[i]; }

  // To change the values; one held in place moves into a Column first.
  Column& column() {
    if (const double* one = std::get_if<double>(&values_)) values_ = Column(1, *one);
    return std::get<Column>(values_);
  }
  // A first value goes in place, unless room was made for more.
  void insert(std::size_t at, double value) {
    if (const Column* many = std::get_if<Column>(&values_); many && many->capacity() == 0) {
      values_ = value;
      return;
    }
    Column& many = column();
    many.insert(many.begin() + static_cast<std::ptrdiff_t>(at), value);
  }
  void assign(Column values) { values_ = std::move(values); }
  void assignOne(double value) { values_ = value; }
  void clear() {
    if (Column* many = std::get_if<Column>(&values_))
      many->clear();
    else
      values_ = Column();
  }

 private:
  std::variant<Column, double> values_;
};

}  // namespace chartfile
