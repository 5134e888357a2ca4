// The module linked into the program itself (the tests and benchmarks do so).
#include "evaluation/chartwindow.h"

extern "C" TChartModule* Lt604ChartModule();

TChartModule& Charts()
{
    return *Lt604ChartModule();
}
