#pragma once
// The evaluation window behind the program's interface to it, for what the tests look at.
#include "evaluation/formeinlesen.h"

inline TFormEinlesen* Einlesen(TChartWindow* window)
{
    return static_cast<TFormEinlesen*>(window);
}
