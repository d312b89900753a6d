// Must not compile: chart sits below chart_data.
#include "chart_data/data_file.h"
