#pragma once
// The 49-byte test parameter record of "$r*" and "$w", little-endian, no gaps.
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

struct TParameterBlock {
    uint16_t Kapazitaet = 0;      // 10 mAh
    uint16_t Entladespannung = 0; // mV
    uint16_t Strom = 0;           // mA
    uint16_t Widerstand = 0;      // ohm
    uint16_t MaxStrom = 0;        // mA
    uint8_t Batterietyp = 0;
    uint8_t Zellen = 0;
    uint8_t Testmodus = 0;
    uint8_t Leistung = 0;          // W
    uint8_t MaxLeistung = 0;       // W
    uint8_t Speicherintervall = 5; // s
    uint16_t Testdauer = 0;        // s, 0 = no limit
    std::array<uint8_t, 31> Testname{};

    static constexpr int Size = 49;
    static constexpr int NameSize = 31;

    // The state before every read: all zero, interval 5, empty name.
    static TParameterBlock Defaults() { return TParameterBlock{}; }
    QByteArray encode() const;
    // Reads a reply over the record: bytes the reply does not reach keep their values.
    void applyReply(const QByteArray& reply);

    // The name's UTF-8 bytes, at most 31, never cutting a character in half; rest zero.
    void setName(const QString& name);
    // The characters before the first zero byte (all 31 when there is none).
    QString name() const;
};

// UTF-8 bytes of `text`, cut to at most `maxBytes` on a character boundary.
QByteArray Utf8Prefix(const QString& text, int maxBytes);

// value x 1000 to the nearest integer, an exact half to the even neighbour; clamped to 16 bits.
uint16_t MilliRoundHalfEven(double value);
