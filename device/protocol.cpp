/*
 * Builds a command frame from a letter and a list of 16-bit numbers.
 */
#include "device/protocol.h"

QByteArray Protocol::Frame16(char letter, std::initializer_list<uint32_t> values)
{
    QByteArray frame;
    frame.reserve(3 + 2 * int(values.size()));
    frame.append('$');
    frame.append(letter);
    for (uint32_t v : values) {
        // 1000 is 0x03E8 and goes out as 03, then E8.
        frame.append(char((v >> 8) & 0xFF));
        frame.append(char(v & 0xFF));
    }
    frame.append('*');
    return frame;
}
