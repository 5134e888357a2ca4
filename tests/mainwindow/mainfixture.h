#pragma once
// A main window on a fake port: the tester's live record and parameter block are scripted.
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "mainwindow/mainform.h"
#include "session/session.h"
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
    int liveReplyBytes = TLiveValues::Size;
    std::unique_ptr<TTesterSession> session;
    std::unique_ptr<TMainForm> form; // destroyed first: its end uses the session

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
        session = std::make_unique<TTesterSession>(port, sleeper);
        form = std::make_unique<TMainForm>(*session, dialogs, dir.path());
        session->StopTimers(); // ticks are run by hand
        port.forget();
    }
    // One poll tick, as the 500 ms timer runs it.
    void tick() { session->PollTick(); }
    // The tester stops answering (or answers again) and one tick notices it.
    void setResponding(bool responds)
    {
        const bool before = silent;
        silent = !responds;
        tick();
        silent = before;
    }
    // Selects a list entry as the user would.
    static void choose(QComboBox* box, int index);
};

#include <QComboBox>
inline void TMainFixture::choose(QComboBox* box, int index)
{
    box->setCurrentIndex(index);
    emit box->activated(index);
}
