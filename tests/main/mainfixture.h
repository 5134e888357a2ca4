/*
 * Builds a form over a fake port, sleeper and dialogs in a temporary folder. The port's responder
 * encodes the two records anew at each request, so a field changed by a test shows in the next
 * reply.
 */
#pragma once
// A main window on a fake port: the tester's live record and parameter block are scripted.
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "mainwindow/mainform.h"
#include "tests/support/fakedialogs.h"
#include "tests/support/fakeport.h"
#include <QTemporaryDir>
#include <QTimer>
#include <memory>

struct TMainFixture {
    QTemporaryDir dir;
    TFakeSerialPort port;
    TFakeSleeper sleeper;
    TFakeDialogs dialogs;
    TLiveValues live;
    TParameterBlock block;
    bool silent = false;
    // Lower values cut the "$v*" reply short; the "$r*" reply stays whole.
    int liveReplyBytes = TLiveValues::Size;
    // Declared last, so it is destroyed first, while the port, sleeper and dialogs passed to it
    // still exist.
    std::unique_ptr<TMainForm> form;

    explicit TMainFixture(bool portOpens = true)
    {
        port.openSucceeds = portOpens;
        block.Batterietyp = 2;
        block.Zellen = 4;
        block.Testmodus = 1;
        block.Strom = 1000;
        block.Entladespannung = 4000;
        block.MaxLeistung = 90;
        block.Kapazitaet = 200;
        block.Speicherintervall = 1;
        block.setName(QStringLiteral("Akku1"));
        live.Spannung = 5000;
        port.responder = [this](const QByteArray& bytes) -> QByteArray {
            if (silent)
                return {};
            if (bytes == "$v*")
                return live.encode().left(liveReplyBytes);
            if (bytes == "$r*")
                return block.encode();
            return {};
        };
        // Comes after the responder and records are set, so any request during construction
        // already gets the scripted answers.
        form = std::make_unique<TMainForm>(port, sleeper, dialogs, dir.path());
        form->DataTimer->stop(); // ticks are run by hand
        form->ConnectTimer->stop();
        port.forget();
    }
    // Selects a list entry as the user would.
    static void choose(QComboBox* box, int index);
};

#include <QComboBox>
inline void TMainFixture::choose(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    // setCurrentIndex does not emit activated, which Qt reserves for user choices, so it is
    // emitted by hand.
    emit box->activated(index);
}
