#pragma once
#include "chart/chart.h"

namespace chartfile {

// "create": frees every series of `chart`, then attaches three new ones:
//   0: X = -10..10, Y = X*X / 3, colour clGreen
//   1: X = -10..10, Y = X*X / 5, colour clRed
//   2: X = 0..300,  Y = 4 * sin(X degrees), colour clAqua
// with the arithmetic in long double and the values stored as doubles.
void createCurves(TChart& chart);

}  // namespace chartfile
