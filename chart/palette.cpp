#include "chart/palette.h"

#include <array>

namespace chartfile {

namespace {
// Distinct on a white background; no white or near-white entries.
constexpr std::array<TColor, 12> kPalette = {
    0x0000FF,  // red
    0x008000,  // green
    0x00C0C0,  // dark yellow
    0xFF0000,  // blue
    0x808080,  // grey
    0xFF00FF,  // fuchsia
    0x808000,  // teal
    0x800000,  // navy
    0x000080,  // maroon
    0x00FF00,  // lime
    0x008080,  // olive
    0x800080,  // purple
};
}  // namespace

TColor paletteColor(int position) {
  return kPalette[static_cast<unsigned>(position) % kPalette.size()];
}

}  // namespace chartfile
