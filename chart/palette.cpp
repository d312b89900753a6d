#include "chart/palette.h"

#include <array>

namespace chartfile {

namespace {
// Distinct hues, each at least 3:1 in contrast against white, so that a thin
// line reads on the chart's background; close to the palette plotting tools
// give by default, darkened where it was too light. 0x00BBGGRR.
constexpr std::array<TColor, 10> kPalette = {
    0xB4771F,  // blue
    0x025FD9,  // orange
    0x2CA02C,  // green
    0x2827D6,  // red
    0xBD6794,  // purple
    0x4B568C,  // brown
    0x8B18C2,  // magenta
    0x7F7F7F,  // grey
    0x008C8C,  // olive
    0x7B8900,  // teal
};
}  // namespace

TColor paletteColor(int position) {
  return kPalette[static_cast<unsigned>(position) % kPalette.size()];
}

int paletteSize() { return static_cast<int>(kPalette.size()); }

}  // namespace chartfile
