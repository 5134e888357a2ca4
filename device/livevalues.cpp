/*
 * Converts the tester's live record between its 28-byte little-endian form and fields, and formats
 * those fields for the display. A reply is laid over the encoded old record and decoded again, so
 * the record carries state from poll to poll. The LiveText functions keep no state; most of them
 * pass through FloatQuotient and are padded to a fixed width.
 */
#include "device/livevalues.h"
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <cstring>

QByteArray TLiveValues::encode() const
{
    QByteArray b(Size, '\0');
    auto* p = reinterpret_cast<uchar*>(b.data());
    qToLittleEndian<int32_t>(Zeit, p + 0);
    qToLittleEndian<uint16_t>(Spannung, p + 4);
    qToLittleEndian<uint16_t>(Strom, p + 6);
    qToLittleEndian<int32_t>(Leistung, p + 8);
    qToLittleEndian<int32_t>(Ladung, p + 12);
    qToLittleEndian<int32_t>(Energie, p + 16);
    qToLittleEndian<uint16_t>(Temperatur, p + 20);
    qToLittleEndian<uint16_t>(Reserve, p + 22);
    qToLittleEndian<uint16_t>(StromRoh, p + 24);
    qToLittleEndian<uint16_t>(StromOffset, p + 26);
    return b;
}

void TLiveValues::applyReply(const QByteArray& reply)
{
    QByteArray b = encode();
    // Longer replies are cut at Size. A 6-byte reply renews only Zeit and Spannung; the other
    // fields come back from the encoded old values.
    std::memcpy(b.data(), reply.constData(), size_t(std::min<qsizetype>(reply.size(), Size)));
    const auto* p = reinterpret_cast<const uchar*>(b.constData());
    Zeit = qFromLittleEndian<int32_t>(p + 0);
    Spannung = qFromLittleEndian<uint16_t>(p + 4);
    Strom = qFromLittleEndian<uint16_t>(p + 6);
    Leistung = qFromLittleEndian<int32_t>(p + 8);
    Ladung = qFromLittleEndian<int32_t>(p + 12);
    Energie = qFromLittleEndian<int32_t>(p + 16);
    Temperatur = qFromLittleEndian<uint16_t>(p + 20);
    Reserve = qFromLittleEndian<uint16_t>(p + 22);
    StromRoh = qFromLittleEndian<uint16_t>(p + 24);
    StromOffset = qFromLittleEndian<uint16_t>(p + 26);
}

namespace {
QString padLeft(const QString& text, int width)
{
    return text.size() >= width ? text : QString(width - text.size(), QLatin1Char(' ')) + text;
}
QString twoDigits(int64_t v)
{
    return v < 10 ? QStringLiteral("0") + QString::number(v) : QString::number(v);
}
} // namespace

QString LiveText::FloatQuotient(int64_t value, int decimals)
{
    const float q = float(value) / 1000.0f; // the 32-bit quotient, as the display has it
    const long double scaled = (long double)q * std::pow(10.0L, decimals);
    // Adding a half and flooring the magnitude rounds halves away from zero: 1250 with one decimal
    // gives 1.25, 12.5, 13 and then "1.3".
    long double r = scaled < 0 ? -std::floor(-scaled + 0.5L) : std::floor(scaled + 0.5L);
    // Turns a negative zero into a plain one, so -4 with one decimal reads "0.0" and not "-0.0".
    if (r == 0)
        r = 0;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*Lf", decimals, r / std::pow(10.0L, decimals));
    return QString::fromLatin1(buf);
}

QString LiveText::Time(int32_t seconds)
{
    // Negating in 64 bits and capping at INT32_MAX keeps the smallest int32_t from overflowing.
    // The second call gets a positive value, so it goes no deeper.
    if (seconds < 0) // never sent by a tester; shown with its sign rather than garbled
        return QLatin1Char('-') + Time(int32_t(-int64_t(seconds) > INT32_MAX ? INT32_MAX : -int64_t(seconds)));
    const int64_t s = seconds;
    const int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
    return twoDigits(h) + QLatin1Char(':') + twoDigits(m) + QLatin1Char(':') + twoDigits(sec);
}

QString LiveText::Voltage(uint16_t mV)
{
    return padLeft(FloatQuotient(mV, 3), 7) + QLatin1Char('V');
}
QString LiveText::Current(uint16_t mA)
{
    return padLeft(FloatQuotient(mA, 3), 7) + QLatin1Char('A');
}
QString LiveText::Power(int32_t mW)
{
    return padLeft(FloatQuotient(mW, 1), 7) + QLatin1Char('W');
}
QString LiveText::Charge(int32_t mAh)
{
    // Dropping a decimal from 100 Ah on keeps the width at six: 99999 gives "99.999" and 100000
    // gives "100.00".
    return padLeft(FloatQuotient(mAh, mAh < 100000 ? 3 : 2), 6) + QStringLiteral("Ah");
}
QString LiveText::Energy(int32_t mWh)
{
    return padLeft(FloatQuotient(mWh, mWh < 100000 ? 3 : 2), 6) + QStringLiteral("Wh");
}

uint32_t LiveText::TemperatureColour(uint16_t t)
{
    // Each limit belongs to the warmer colour: 39 is green, 40 yellow, 50 orange and 55 red.
    if (t < 40)
        return 0x008000;
    if (t < 50)
        return 0xFFFF00;
    if (t < 55)
        return 0xFF8000;
    return 0xFF0000;
}
