#include "core/numberformat.h"
#include <cmath>
#include <cstdio>

namespace {
// Rounds to `decimals` places, exact halves away from zero. The value is first taken
// to 12 significant digits so that binary noise (0.0625 stored exactly, 1.0005 stored
// as 1.000499...) rounds the way the decimal text reads.
QString roundedText(long double value, int decimals)
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.15Lg", value);
    long double v = std::strtold(buf, nullptr);
    long double scale = std::pow(10.0L, decimals);
    long double scaled = v * scale;
    // Guard the tiny error of the multiplication itself.
    std::snprintf(buf, sizeof buf, "%.6Lf", scaled);
    long double s = std::strtold(buf, nullptr);
    long double r = (s < 0) ? -std::floor(-s + 0.5L) : std::floor(s + 0.5L);
    if (r == 0)
        r = 0; // no "-0"
    long double back = r / scale;
    std::snprintf(buf, sizeof buf, "%.*Lf", decimals, back);
    return QString::fromLatin1(buf);
}
} // namespace

QString Fixed3(double value)
{
    return roundedText(value, 3);
}
QString Fixed3(long double value)
{
    return roundedText(value, 3);
}
QString FormatFixed(double value, int decimals)
{
    return roundedText(value, decimals);
}

QString FormatStorageTime(int32_t seconds)
{
    if (seconds < 60)
        return QString::number(seconds) + QLatin1Char('s');
    QString text;
    int64_t rest = seconds;
    if (rest > 86400) {
        text += QStringLiteral("1d ");
        rest -= 86400;
    }
    text += QString::number(rest / 3600) + QStringLiteral("h ");
    rest %= 3600;
    text += QString::number(rest / 60) + QLatin1Char('m');
    return text;
}
