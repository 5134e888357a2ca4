// Calibration and device-information texts and frames, without any window.
#include "calibration/calibsteps.h"
#include "device/deviceinfo.h"
#include "device/protocol.h"
#include <QTest>

// Checks the pure functions behind the calibration and information windows: frame building, the
// choice of current band, the load step table and the texts made from raw tester replies. Each
// slot ending in _data fills a table, and Qt Test runs the slot of the same name once per row, so
// a new case is just a new row. The tests share no state and may run in any order. They need no
// display, which is why the guiless main is enough.
class TstCalibrationCore : public QObject {
    Q_OBJECT
private slots:
    void frames_data();
    void frames();
    void currentBand_data();
    void currentBand();
    void stepTable();
    void versionText_data();
    void versionText();
    void copyrightText_data();
    void copyrightText();
    void explanationLines();
};

void TstCalibrationCore::frames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("voltage 12000 mV") << Protocol::VoltageCalibFrame(12000) << QByteArray::fromHex("24752EE02A");
    // Values go out as 16 bits, high byte first, between '$' plus a command letter and '*'. Here
    // 205 is 00CD, 1234 is 04D2, 1010 is 03F2 and 6020 is 1784, so swapped arguments would show up
    // as swapped byte pairs.
    QTest::newRow("current 205/1234/1010/6020")
        << Protocol::CurrentCalibFrame(205, 1234, 1010, 6020) << QByteArray::fromHex("246900CD04D203F217842A");
    QTest::newRow("lead resistance 11500 mV")
        << Protocol::LeadResistanceFrame(11500) << QByteArray::fromHex("246C2CEC2A");
    // A reset is the calibration frame with zeros as payload; its length stays the same as for
    // real values.
    QTest::newRow("voltage reset, five bytes") << Protocol::VoltageCalibFrame(0) << QByteArray::fromHex("247500002A");
    QTest::newRow("current reset, eleven bytes")
        << Protocol::CurrentCalibFrame(0, 0, 0, 0) << QByteArray::fromHex("246900000000000000002A");
    QTest::newRow("lead reset, five bytes") << Protocol::LeadResistanceFrame(0) << QByteArray::fromHex("246C00002A");
    // 0x12345 loses its leading 1 and goes out as 2345; there is no clamping to 65535.
    QTest::newRow("only the low 16 bits") << Protocol::VoltageCalibFrame(0x12345) << QByteArray::fromHex("247523452A");
    QTest::newRow("65535 mV") << Protocol::VoltageCalibFrame(65535) << QByteArray::fromHex("2475FFFF2A");
    QTest::newRow("load 1000 mA") << Protocol::LoadCurrentFrame(1000) << QByteArray::fromHex("244903E82A");
    QTest::newRow("full reset") << Protocol::FullReset << QByteArray("$R*");
}

void TstCalibrationCore::frames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    // Comparing as hex text makes a failure readable, since the raw frames hold unprintable bytes.
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TstCalibrationCore::currentBand_data()
{
    QTest::addColumn<int>("strom");
    QTest::addColumn<int>("band");
    const int none = int(Kalib::TCurrentBand::None), s200 = int(Kalib::TCurrentBand::Step200),
              s1000 = int(Kalib::TCurrentBand::Step1000);
    QTest::newRow("0") << 0 << none;
    // Both borders belong to the lower band: 100 is still None and 500 is still Step200, while 101
    // and 501 start the next one.
    QTest::newRow("100") << 100 << none;
    QTest::newRow("101") << 101 << s200;
    QTest::newRow("300") << 300 << s200;
    QTest::newRow("500") << 500 << s200;
    QTest::newRow("501") << 501 << s1000;
    QTest::newRow("65535") << 65535 << s1000;
}

void TstCalibrationCore::currentBand()
{
    QFETCH(int, strom);
    QFETCH(int, band);
    QCOMPARE(int(Kalib::CurrentBand(uint16_t(strom))), band);
}

void TstCalibrationCore::stepTable()
{
    using Kalib::TLoadStep;
    // Flattens a step into one list, flags as 0 or 1, so that a single comparison covers all five
    // fields.
    const auto row = [](TLoadStep s) {
        const Kalib::TStepState& t = Kalib::StepState(s);
        return QList<int>{t.Istwert200Enabled, t.Istwert1000Enabled, t.VoltageGroupEnabled, t.LeadGroupEnabled,
                          int(t.LoadCurrent)};
    };
    QCOMPARE(row(TLoadStep::I0), (QList<int>{0, 0, 1, 0, 0}));
    QCOMPARE(row(TLoadStep::I200), (QList<int>{1, 0, 0, 0, 200}));
    QCOMPARE(row(TLoadStep::I1000), (QList<int>{0, 1, 0, 1, 1000}));
}

void TstCalibrationCore::versionText_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QByteArray() << QStringLiteral("?.?");
    QTest::newRow("0x15") << QByteArray("\x15", 1) << QStringLiteral("1.5");
    // The high nibble is the part before the dot and the low nibble the part after it, each
    // written in decimal: 0x1A gives 1 and 10.
    QTest::newRow("0x1A") << QByteArray("\x1A", 1) << QStringLiteral("1.10");
    QTest::newRow("0x21") << QByteArray("\x21", 1) << QStringLiteral("2.1");
    // The explicit length keeps the zero byte; without it the array would be empty and repeat the
    // "none" row.
    QTest::newRow("0x00") << QByteArray("\x00", 1) << QStringLiteral("0.0");
    QTest::newRow("0xFF") << QByteArray("\xFF", 1) << QStringLiteral("15.15");
}

void TstCalibrationCore::versionText()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    QCOMPARE(DeviceInfo::VersionText(reply), text);
}

void TstCalibrationCore::copyrightText_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("text");
    // The length of 19 keeps the embedded zero bytes: 3 + 1 + 5 + 2 + 8. Another 37 zeros fill the
    // reply to 56 bytes, and each zero must come out as a space.
    const QByteArray words = QByteArray("(C)\0LT604\0\0Firmware", 19) + QByteArray(56 - 19, '\0');
    QTest::newRow("zero bytes between words")
        << words << QStringLiteral("(C) LT604  Firmware") + QString(56 - 19, QLatin1Char(' '));
    QTest::newRow("short reply padded") << QByteArray("abc") << QStringLiteral("abc") + QString(53, QLatin1Char(' '));
    QTest::newRow("full text, nothing added") << QByteArray(56, 'x') << QString(56, QLatin1Char('x'));
    QTest::newRow("no reply") << QByteArray() << QStringLiteral("kein Akkutester angeschlossen!");
    // The literal is split because the "f" that follows would otherwise be read as a further hex
    // digit of the escape.
    QTest::newRow("latin-1 byte") << QByteArray("Pr\xFC"
                                                "fger\xE4t")
                                  << QStringLiteral("Prüfgerät") + QString(47, QLatin1Char(' '));
}

void TstCalibrationCore::copyrightText()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, text);
    QCOMPARE(DeviceInfo::CopyrightText(reply), text);
}

void TstCalibrationCore::explanationLines()
{
    const QStringList lines = Kalib::ResetExplanationLines();
    QCOMPARE(lines.size(), 18);
    QCOMPARE(lines.first(), QStringLiteral("Zurücksetzen der "));
    QCOMPARE(lines.at(5), QString());
    QCOMPARE(lines.at(10), QString());
    QCOMPARE(lines.at(13), QStringLiteral("erfolgt, so muss auch der "));
    QCOMPARE(lines.last(), QStringLiteral("korrekt gemessen wird."));
}

QTEST_GUILESS_MAIN(TstCalibrationCore)
#include "tst_calibration_core.moc"
