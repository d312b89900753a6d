// Must not compile: QCustomPlot needs Qt, which chart_data does not see.
#include <qcustomplot.h>
