#pragma once
#include <optional>
#include <string_view>

namespace chartfile {

// An ISO 8601 date-time as seconds since 1970-01-01T00:00:00Z, or none when the
// text is not one: "2026-12-24", "2026-12-24 09:30", "2026-12-24T09:30:00",
// "2026-12-24T09:30:00.250Z", "2026-12-24T10:30:00+01:00" (also +0100, +01).
// A date-time without a zone is in UTC. The fraction of a second is read
// exactly and added in one rounding.
std::optional<double> readIsoDateTime(std::string_view text);

}  // namespace chartfile
