#pragma once
// The tester's command set: frames, waits and reply lengths.
#include <QByteArray>
#include <cstdint>

namespace Protocol {
inline const QByteArray LiveValues = QByteArrayLiteral("$v*");
inline const QByteArray ReadParams = QByteArrayLiteral("$r*");
inline const QByteArray WriteParamsHead = QByteArrayLiteral("$w");
inline const QByteArray FrameEnd = QByteArrayLiteral("*");
inline const QByteArray StartTest = QByteArrayLiteral("$s*");
inline const QByteArray StopTest = QByteArrayLiteral("$S*");
inline const QByteArray Version = QByteArrayLiteral("$V*");
inline const QByteArray Copyright = QByteArrayLiteral("$C*");
inline const QByteArray Download = QByteArrayLiteral("$d*");
inline const QByteArray FullReset = QByteArrayLiteral("$R*");

inline constexpr int LiveValuesWait = 20, LiveValuesReply = 28;
inline constexpr int ReadParamsWait = 250, ParamBlockSize = 49;
inline constexpr int VersionWait = 20, VersionReply = 1, VersionPause = 200;
inline constexpr int CopyrightWait = 20, CopyrightReply = 56;
inline constexpr int DownloadWait = 1000;
inline constexpr int FullResetWait = 500;
inline constexpr int SendParamsWait = 1000;
// Silence that ends the record read of a download: longer than any pause of a USB adapter
// or a loaded PC inside a running stream (every other reply ends after 20 ms).
inline constexpr int BulkReadSilence = 300;

// "$", letter, each 16-bit value high byte first, "*". Only the low 16 bits are sent.
QByteArray Frame16(char letter, std::initializer_list<uint32_t> values);

inline QByteArray LoadCurrentFrame(uint32_t mA)
{
    return Frame16('I', {mA});
}
inline QByteArray VoltageCalibFrame(uint32_t mV)
{
    return Frame16('u', {mV});
}
inline QByteArray LeadResistanceFrame(uint32_t mV)
{
    return Frame16('l', {mV});
}
inline QByteArray CurrentCalibFrame(uint32_t ist200, uint32_t raw200, uint32_t ist1000, uint32_t raw1000)
{
    return Frame16('i', {ist200, raw200, ist1000, raw1000});
}
} // namespace Protocol
