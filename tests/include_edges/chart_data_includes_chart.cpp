// Must compile: chart_data sits on chart and util.
#include "chart/chart.h"
#include "util/parallel.h"
