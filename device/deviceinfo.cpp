/*
 * Turns raw reply bytes into display text, with a fixed substitute for an empty reply.
 */
#include "device/deviceinfo.h"

QString DeviceInfo::NoTesterText()
{
    return QStringLiteral("kein Akkutester angeschlossen!");
}

QString DeviceInfo::VersionText(const QByteArray& reply)
{
    if (reply.isEmpty())
        return QStringLiteral("?.?");
    const auto byte = uint8_t(reply.at(0));
    return QString::number(byte >> 4) + QLatin1Char('.') + QString::number(byte & 0x0F);
}

QString DeviceInfo::CopyrightText(const QByteArray& reply)
{
    if (reply.isEmpty())
        return NoTesterText();
    QByteArray text = reply.left(CopyrightLength);
    // left() has capped the length, so this count is never negative; a full 56-byte reply gets
    // nothing appended.
    text.append(CopyrightLength - text.size(), '\0');
    text.replace('\0', ' ');
    return QString::fromLatin1(text);
}
