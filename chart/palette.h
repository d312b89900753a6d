#pragma once
#include "chart/colour.h"

namespace chartfile {

// The colour a series with an automatic colour gets when it is attached at
// position `position` of a chart; the palette repeats.
TColor paletteColor(int position);

}  // namespace chartfile
