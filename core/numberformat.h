#pragma once
#include <QString>
#include <cstdint>

// Fixed-point text with three decimals, halves rounded up (0.0625 -> "0.063"), "." always.
QString Fixed3(double value);
QString Fixed3(long double value);

// The "####0.000" / "####0.0" / "####0" patterns: at least one digit before the point,
// the given number of decimals, no thousands separator. Rounded half away from zero.
QString FormatFixed(double value, int decimals);

// Time-span text of the main and evaluation windows: "59s", "0h 1m", "1d 0h 0m", "1d 24h 0m".
QString FormatStorageTime(int32_t seconds);
