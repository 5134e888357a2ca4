// The live-value reply: the input is a series of replies of 28 bytes each (the last may be
// short), read one after the other into one record as the poll does, and every display
// text made of the result. The same bytes also go through the other short replies of the
// tester (firmware version, copyright text).
#include "calibration/calibsteps.h"
#include "device/deviceinfo.h"
#include "device/livevalues.h"
#include "tests/fuzz/fuzzcheck.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdint>

namespace {

// "  1.234V": right-aligned in `width` characters, then the unit.
double ShownNumber(const QString& text, int width, const QString& unit)
{
    FUZZ_CHECK(text.endsWith(unit));
    const QString number = text.chopped(unit.size());
    FUZZ_CHECK(number.size() >= width);
    bool ok = false;
    const double v = number.trimmed().toDouble(&ok);
    FUZZ_CHECK(ok);
    FUZZ_CHECK(number.size() == width || !number.startsWith(u' '));
    return v;
}

int Decimals(const QString& text)
{
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        return 0;
    qsizetype n = 0;
    while (dot + 1 + n < text.size() && text.at(dot + 1 + n).isDigit())
        ++n;
    return int(n);
}

// Milli-units shown with three decimals: the exact value, no rounding error.
void CheckExactMilli(const QString& text, uint16_t milli, const QString& unit)
{
    const QString expected =
        QString::number(milli / 1000) + u'.' + QString::number(milli % 1000).rightJustified(3, u'0');
    FUZZ_CHECK_TEXT(text, expected.rightJustified(7, u' ') + unit);
}

// Milli-units through the 32-bit float quotient: off by at most half the last place plus
// the float's own error.
void CheckNear(const QString& text, int width, const QString& unit, int32_t milli, int decimals)
{
    const double shown = ShownNumber(text, width, unit);
    FUZZ_CHECK(Decimals(text) == decimals);
    const double exact = milli / 1000.0;
    FUZZ_CHECK(std::fabs(shown - exact) <= 0.5 * std::pow(10.0, -decimals) + std::fabs(exact) * 1.2e-7 + 1e-9);
}

void CheckTexts(const TLiveValues& v)
{
    const QString time = LiveText::Time(v.Zeit);
    if (v.Zeit >= 0) {
        static const QRegularExpression form(QStringLiteral("^(\\d{2,}):(\\d\\d):(\\d\\d)$"));
        const auto m = form.match(time);
        FUZZ_CHECK(m.hasMatch());
        FUZZ_CHECK(m.captured(2).toInt() < 60 && m.captured(3).toInt() < 60);
        FUZZ_CHECK(m.captured(1).toLongLong() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt() == v.Zeit);
    }
    CheckExactMilli(LiveText::Voltage(v.Spannung), v.Spannung, QStringLiteral("V"));
    CheckExactMilli(LiveText::Current(v.Strom), v.Strom, QStringLiteral("A"));
    CheckNear(LiveText::Power(v.Leistung), 7, QStringLiteral("W"), v.Leistung, 1);
    CheckNear(LiveText::Charge(v.Ladung), 6, QStringLiteral("Ah"), v.Ladung, v.Ladung < 100000 ? 3 : 2);
    CheckNear(LiveText::Energy(v.Energie), 6, QStringLiteral("Wh"), v.Energie, v.Energie < 100000 ? 3 : 2);
    const uint32_t colour = LiveText::TemperatureColour(v.Temperatur);
    FUZZ_CHECK(colour == 0x008000 || colour == 0xFFFF00 || colour == 0xFF8000 || colour == 0xFF0000);
    FUZZ_CHECK((v.Temperatur < 40) == (colour == 0x008000));
    FUZZ_CHECK((v.Temperatur >= 55) == (colour == 0xFF0000));
    // The calibration window's current band: above 500 mA the 1000-mA step, above 100 the 200-mA step.
    const Kalib::TCurrentBand band = Kalib::CurrentBand(v.Strom);
    FUZZ_CHECK(band == (v.Strom > 500   ? Kalib::TCurrentBand::Step1000
                        : v.Strom > 100 ? Kalib::TCurrentBand::Step200
                                        : Kalib::TCurrentBand::None));
    for (int decimals = 0; decimals <= 4; ++decimals)
        FUZZ_CHECK(Decimals(LiveText::FloatQuotient(int64_t(v.Zeit) * v.Strom, decimals)) == decimals);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input = FuzzBytes(data, size);
    TLiveValues values;
    for (qsizetype pos = 0; pos < input.size(); pos += TLiveValues::Size) {
        const QByteArray reply = input.mid(pos, TLiveValues::Size);
        const QByteArray before = values.encode();
        values.applyReply(reply);
        const QByteArray after = values.encode();
        FUZZ_CHECK(after.size() == TLiveValues::Size);
        // The reply's bytes replace the record's; the bytes it does not reach stay.
        FUZZ_CHECK(after.left(reply.size()) == reply);
        FUZZ_CHECK(after.mid(reply.size()) == before.mid(reply.size()));
        CheckTexts(values);
    }
    // A reply longer than the record: only its first 28 bytes count.
    TLiveValues whole;
    whole.applyReply(input);
    FUZZ_CHECK(whole.encode() == (input + QByteArray(TLiveValues::Size, '\0')).left(TLiveValues::Size));

    const QString version = DeviceInfo::VersionText(input);
    if (input.isEmpty()) {
        FUZZ_CHECK_TEXT(version, QStringLiteral("?.?"));
        FUZZ_CHECK_TEXT(DeviceInfo::CopyrightText(input), DeviceInfo::NoTesterText());
    } else {
        FUZZ_CHECK_TEXT(version,
                        QString::number(uchar(input[0]) >> 4) + u'.' + QString::number(uchar(input[0]) & 0x0F));
        const QString copyright = DeviceInfo::CopyrightText(input);
        FUZZ_CHECK(copyright.size() == DeviceInfo::CopyrightLength);
        for (qsizetype i = 0; i < copyright.size(); ++i) {
            const char c = i < input.size() ? input[i] : '\0';
            FUZZ_CHECK(copyright.at(i) == (c == '\0' ? QChar(u' ') : QChar::fromLatin1(c)));
        }
    }
    return 0;
}
