#pragma once
// The 28-byte reply to "$v*" and the texts the live display makes of it.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

struct TLiveValues {
    int32_t Zeit = 0;        // s, 0 when no test runs
    uint16_t Spannung = 0;   // mV
    uint16_t Strom = 0;      // mA
    int32_t Leistung = 0;    // mW
    int32_t Ladung = 0;      // mAh
    int32_t Energie = 0;     // mWh
    uint16_t Temperatur = 0; // degrees C
    uint16_t Reserve = 0;
    uint16_t StromRoh = 0;    // raw counts
    uint16_t StromOffset = 0; // counts

    static constexpr int Size = 28;
    QByteArray encode() const;
    // Reads a reply into the record: bytes the reply does not reach keep their old values.
    void applyReply(const QByteArray& reply);
};

namespace LiveText {
QString Time(int32_t seconds);          // "01:02:05", "100:00:00"
QString Voltage(uint16_t millivolts);   // "  0.000V"
QString Current(uint16_t milliamps);    // "  1.500A"
QString Power(int32_t milliwatts);      // "   25.0W"
QString Charge(int32_t milliampHours);  // " 1.234Ah", "100.00Ah"
QString Energy(int32_t milliwattHours); // " 1.234Wh"
// Bar colour of the temperature meter as 0xRRGGBB.
uint32_t TemperatureColour(uint16_t degrees);
// value / 1000 taken as a 32-bit float, fixed-point with `decimals`, nearest (halves away from 0).
QString FloatQuotient(int64_t value, int decimals);
} // namespace LiveText
