#pragma once
// The exchange pattern of every command: clear both buffers, write, sleep, read.
#include "device/serialport.h"

class TLink {
public:
    TLink(TSerialPort& port, TSleeper& sleeper) : FPort(port), FSleeper(sleeper) {}
    // Clear, write `command`, sleep `waitMs`, read up to `replyLength` bytes.
    QByteArray exchange(const QByteArray& command, int waitMs, int replyLength);
    // Clear (when asked) and write a frame; nothing is read back.
    void send(const QByteArray& frame, bool clearFirst = true);
    TSerialPort& port() { return FPort; }
    TSleeper& sleeper() { return FSleeper; }

private:
    TSerialPort& FPort;
    TSleeper& FSleeper;
};
