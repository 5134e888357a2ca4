#pragma once
// Texts of the tester's firmware replies: the version byte of "$V*" and the 56-byte
// copyright text of "$C*".
#include <QByteArray>
#include <QString>

namespace DeviceInfo {
inline constexpr int CopyrightLength = 56;
// Shown instead of the copyright text when the tester sent nothing.
QString NoTesterText();
// High nibble "." low nibble, both decimal: 0x15 -> "1.5", 0x1A -> "1.10"; "?.?" without a byte.
QString VersionText(const QByteArray& reply);
// The reply padded to 56 bytes, every zero byte (and every missing byte) as a space; the
// bytes are taken as Latin-1. NoTesterText() when the reply is empty.
QString CopyrightText(const QByteArray& reply);
} // namespace DeviceInfo
