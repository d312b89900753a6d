// Must not compile: chart is plain C++.
#include <QString>
