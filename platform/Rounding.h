#pragma once
// Rounding as the program rounds everywhere (integer conversions, twips to pixels, layout sizes):
// to the nearest whole number, a half to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).

#include <cmath>

inline double roundHalfEven(double value)
{
    return std::nearbyint(value); // the default rounding mode sends halves to the even neighbour
}
