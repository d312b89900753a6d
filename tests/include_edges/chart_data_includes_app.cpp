// Must not compile: chart_data sits below app.
#include "app/error_box.h"
