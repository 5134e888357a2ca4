#pragma once
// What a scripted tester behind the fake port answers: the live record, the stored block,
// the firmware texts and the download, each to its command; nothing while silent.
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "device/protocol.h"
#include <QByteArray>

struct TTesterReplies {
    bool silent = false;       // the fake tester answers nothing
    TLiveValues live;          // what the fake tester answers to "$v*"
    TParameterBlock block;     // ... and to "$r*"
    QByteArray versionReply;   // ... to "$V*"
    QByteArray copyrightReply; // ... to "$C*"
    QByteArray downloadAnswer; // ... to "$d*"

    QByteArray Answer(const QByteArray& written) const
    {
        if (silent)
            return {};
        if (written == Protocol::LiveValues)
            return live.encode();
        if (written == Protocol::ReadParams)
            return block.encode();
        if (written == Protocol::Version)
            return versionReply;
        if (written == Protocol::Copyright)
            return copyrightReply;
        if (written == Protocol::Download)
            return downloadAnswer;
        return {};
    }
};
