// Must not compile: util sits below chart.
#include "chart/chart.h"
