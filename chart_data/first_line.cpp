#include "chart_data/first_line.h"

#include <algorithm>
#include <exception>
#include <new>

#include "util/parallel.h"
#include "chart_data/number_text.h"

namespace chartfile {

FirstLine::FirstLine(std::string_view line, std::size_t pieceBytes, ParallelRunner run)
    : line_(line), pieceBytes_(std::max<std::size_t>(pieceBytes, 1)), run_(std::move(run)) {
  const std::size_t pieces = std::max<std::size_t>(1, (line.size() + pieceBytes_ - 1) / pieceBytes_);
  spacesBefore_.assign(pieces + 1, 0);
  run_(pieces, [&](std::size_t i) {
    const std::string_view piece = line_.substr(std::min(line_.size(), i * pieceBytes_), pieceBytes_);
    spacesBefore_[i + 1] = static_cast<std::size_t>(std::count(piece.begin(), piece.end(), ' '));
  });
  for (std::size_t i = 0; i < pieces; ++i) spacesBefore_[i + 1] += spacesBefore_[i];
  // The first field is X; a last run without a space after it is no field.
  seriesCount_ = std::max<std::size_t>(spacesBefore_.back(), 1) - 1;
}

void FirstLine::read(std::string_view decimalSeparator) {
  try {
    readPieces(decimalSeparator);
  } catch (const std::bad_alloc&) {  // no point
    y_.clear();
    fault_ = ChunkFault{};
    fault_->kind = LoadFault::Kind::outOfMemory;
    fault_->field = 1;
  }
}

void FirstLine::readPieces(std::string_view decimalSeparator) {
  y_.resize(seriesCount_);
  const std::size_t pieces = spacesBefore_.size() - 1;
  // Each piece reads the fields that start in it, the last one also a field
  // that starts at the end of the line; X is read even without a space after it.
  const std::size_t fields = seriesCount_ + 1;
  std::vector<std::optional<ChunkFault>> faults(pieces);
  run_(pieces, [&](std::size_t i) {
    const std::size_t begin = std::min(line_.size(), i * pieceBytes_);
    const std::size_t end = i + 1 == pieces ? line_.size() + 1 : begin + pieceBytes_;
    std::size_t start = begin;
    std::size_t field = spacesBefore_[i];
    if (begin > 0 && line_[begin - 1] != ' ') {  // within a field that an earlier piece reads
      start = line_.find(' ', begin);
      start = start == std::string_view::npos ? line_.size() + 1 : start + 1;
      ++field;
    }
    std::string_view rest = line_.substr(std::min(start, line_.size()));
    for (; start < end && field < fields; ++field) {
      double value = 0;
      std::string_view text;
      if (const NumberError error = readNumberField(rest, rest.size(), decimalSeparator, value, text);
          error != NumberError::none) {
        ChunkFault fault;
        fault.kind = faultOf(error);
        fault.field = static_cast<long long>(field) + 1;
        fault.text = text;
        faults[i] = std::move(fault);
        return;
      }
      if (field == 0)
        x_ = value;
      else
        y_[field - 1] = raised(value, field - 1);
      start = line_.size() - rest.size();
    }
  });
  // The first fault by position wins; every field before it was read.
  const auto first = std::find_if(faults.begin(), faults.end(), [](const auto& f) { return f.has_value(); });
  if (first == faults.end()) return;
  fault_ = std::move(*first);
  y_.resize(static_cast<std::size_t>(std::max<long long>(fault_->field - 2, 0)));
}

}  // namespace chartfile
