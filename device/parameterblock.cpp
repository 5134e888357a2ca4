/*
 * Turns the parameter record into its 49-byte image and back, and handles the name inside it.
 * Encoding and decoding use the same offsets, so a layout change has to be made in both. Decoding
 * starts from an encoded copy of the present fields, which is how a short reply leaves the rest
 * alone.
 */
#include "device/parameterblock.h"
#include <QStringDecoder>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>

QByteArray TParameterBlock::encode() const
{
    QByteArray b(Size, '\0');
    auto* p = reinterpret_cast<uchar*>(b.data());
    qToLittleEndian<uint16_t>(Kapazitaet, p + 0);
    qToLittleEndian<uint16_t>(Entladespannung, p + 2);
    qToLittleEndian<uint16_t>(Strom, p + 4);
    qToLittleEndian<uint16_t>(Widerstand, p + 6);
    qToLittleEndian<uint16_t>(MaxStrom, p + 8);
    p[10] = Batterietyp;
    p[11] = Zellen;
    p[12] = Testmodus;
    p[13] = Leistung;
    p[14] = MaxLeistung;
    p[15] = Speicherintervall;
    qToLittleEndian<uint16_t>(Testdauer, p + 16);
    std::memcpy(p + 18, Testname.data(), NameSize);
    return b;
}

void TParameterBlock::applyReply(const QByteArray& reply)
{
    QByteArray b = encode();
    // Bytes past the 49th are ignored. A 12-byte reply replaces the fields up to Zellen at offset
    // 11; the later ones read back their own encoded values.
    std::memcpy(b.data(), reply.constData(), size_t(std::min<qsizetype>(reply.size(), Size)));
    const auto* p = reinterpret_cast<const uchar*>(b.constData());
    Kapazitaet = qFromLittleEndian<uint16_t>(p + 0);
    Entladespannung = qFromLittleEndian<uint16_t>(p + 2);
    Strom = qFromLittleEndian<uint16_t>(p + 4);
    Widerstand = qFromLittleEndian<uint16_t>(p + 6);
    MaxStrom = qFromLittleEndian<uint16_t>(p + 8);
    Batterietyp = p[10];
    Zellen = p[11];
    Testmodus = p[12];
    Leistung = p[13];
    MaxLeistung = p[14];
    Speicherintervall = p[15];
    Testdauer = qFromLittleEndian<uint16_t>(p + 16);
    std::memcpy(Testname.data(), p + 18, NameSize);
}

QByteArray Utf8Prefix(const QString& text, int maxBytes)
{
    QByteArray out;
    for (qsizetype i = 0; i < text.size();) {
        // One code point at a time, surrogate pairs together.
        const qsizetype len = (text.at(i).isHighSurrogate() && i + 1 < text.size()) ? 2 : 1;
        const QByteArray piece = text.mid(i, len).toUtf8();
        // A piece is added whole or not at all: with 30 of 31 bytes used, a two-byte "ü" ends the
        // loop and the result stays at 30.
        if (out.size() + piece.size() > maxBytes)
            break;
        out += piece;
        i += len;
    }
    return out;
}

void TParameterBlock::setName(const QString& text)
{
    // Cleared first, because the copy below writes just the new bytes and a shorter name would
    // keep the tail of the old one.
    Testname.fill(0);
    const QByteArray bytes = Utf8Prefix(text, NameSize);
    std::memcpy(Testname.data(), bytes.constData(), size_t(bytes.size()));
}

QString TParameterBlock::name() const
{
    const auto* begin = reinterpret_cast<const char*>(Testname.data());
    const auto* end = static_cast<const char*>(std::memchr(begin, 0, NameSize));
    // A leading U+FEFF is part of the name, not a byte-order mark to drop.
    QStringDecoder decode(QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decode(QByteArrayView(begin, end ? end - begin : NameSize));
}

uint16_t MilliRoundHalfEven(double value)
{
    const double r = std::nearbyint(value * 1000.0); // default rounding mode: halves to even
    // 62.5 gives 62 and 187.5 gives 188; 70000 is held at 65535 and a negative value at 0.
    return uint16_t(std::clamp(r, 0.0, 65535.0));
}
