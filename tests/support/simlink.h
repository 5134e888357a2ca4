#pragma once
// Frames sent to the simulator through its link before the program opens it, as another
// program on the port would: a set-up stored in the tester, a test started.
#include "device/parameterblock.h"
#include "device/protocol.h"
#include "device/qtserialport.h"
#include <QList>

inline bool SendToSimulator(const QString& link, const QList<QByteArray>& frames)
{
    TQtSerialPort port;
    port.setPortName(link);
    if (!port.open())
        return false;
    for (const QByteArray& frame : frames) {
        port.clear();
        port.write(frame);
    }
    port.close();
    return true;
}

// The "$w" frame that stores `block` in the tester.
inline QByteArray StoreBlockFrame(const TParameterBlock& block)
{
    return Protocol::WriteParamsHead + block.encode() + Protocol::FrameEnd;
}
