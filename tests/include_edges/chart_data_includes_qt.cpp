// Must not compile: chart_data is standard C++ only.
#include <QString>
