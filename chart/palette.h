#pragma once
#include "chart/colour.h"

namespace chartfile {

// The colour a series with an automatic colour gets when it is attached at
// position `position` of a chart; the palette repeats. Each colour reads on
// white; the legend shows a series in the colour its line is drawn in.
TColor paletteColor(int position);
// How many colours come before the palette repeats.
int paletteSize();

}  // namespace chartfile
