/*
 * Writes commands to the serial port; an exchange also waits a fixed time, then reads the reply
 * once.
 */
#include "device/link.h"

QByteArray TLink::exchange(const QByteArray& command, int waitMs, int replyLength)
{
    FPort.clear();
    FPort.write(command);
    FSleeper.sleep(waitMs);
    return FPort.read(replyLength);
}

void TLink::send(const QByteArray& frame, bool clearFirst)
{
    if (clearFirst)
        FPort.clear();
    FPort.write(frame);
}
