// Must not compile: chart sits below app.
#include "app/error_box.h"
