#pragma once
#include <cstdint>

namespace chartfile {

// 0x00BBGGRR: red in the lowest byte, as stored in the window's layout.
using TColor = std::uint32_t;

inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;
// Not a colour: "pick one for me". A series with it gets a palette colour when
// attached; a point with it is drawn in its series' colour.
inline constexpr TColor clAutomatic = 0x20000000;

constexpr int redOf(TColor c) { return static_cast<int>(c & 0xFF); }
constexpr int greenOf(TColor c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int blueOf(TColor c) { return static_cast<int>((c >> 16) & 0xFF); }

}  // namespace chartfile
