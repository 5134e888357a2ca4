#pragma once
// Fakes and helpers for the recording tests: a clock that moves only when told, files that
// run out of room on command, a tester that counts like the real one, and a read-back of a
// file through the measurement file reader.
#include "device/downloadtext.h"
#include "files/datfile.h"
#include "recording/liverecorder.h"
#include "recording/recordfile.h"

#include <QFile>
#include <QList>
#include <cerrno>
#include <limits>

class TFakeRecorderClock : public TRecorderClock {
public:
    QDateTime Wall = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0));
    qint64 Ms = 100000;
    QDateTime Now() const override { return Wall.addMSecs(Ms - 100000); }
    qint64 MonotonicMs() const override { return Ms; }
    void Advance(qint64 ms) { Ms += ms; }
};

// Real files with a shared room of bytes: a write that does not fit writes what fits and
// fails with a full disk, as write() does. Counts syncs and notes when they happened.
class TTightFiles : public TRecordFiles {
public:
    explicit TTightFiles(const TRecorderClock& clock) : FClock(clock) {}
    qint64 Room = std::numeric_limits<qint64>::max();
    QList<qint64> SyncTimes; // monotonic ms of each file sync

    std::unique_ptr<TRecordFile> Create(const QString& path, QString& error) override
    {
        return Wrap(FReal.Create(path, error));
    }
    std::unique_ptr<TRecordFile> OpenAppend(const QString& path, QString& error) override
    {
        return Wrap(FReal.OpenAppend(path, error));
    }
    bool ReadAll(const QString& path, QByteArray& bytes, QString& error) override
    {
        return FReal.ReadAll(path, bytes, error);
    }
    bool SyncFolder(const QString& folder, QString& error) override { return FReal.SyncFolder(folder, error); }

private:
    class TTightFile : public TRecordFile {
    public:
        TTightFile(std::unique_ptr<TRecordFile> real, TTightFiles& owner) : FReal(std::move(real)), FOwner(owner) {}
        bool Write(const QByteArray& bytes, QString& error) override
        {
            if (bytes.size() <= FOwner.Room) {
                FOwner.Room -= bytes.size();
                return FReal->Write(bytes, error);
            }
            FReal->Write(bytes.left(FOwner.Room), error);
            FOwner.Room = 0;
            error = FileErrorText(ENOSPC);
            return false;
        }
        bool Sync(QString& error) override
        {
            FOwner.SyncTimes << FOwner.FClock.MonotonicMs();
            return FReal->Sync(error);
        }
        bool Truncate(qint64 size, QString& error) override
        {
            const qint64 before = FReal->Size();
            const bool ok = FReal->Truncate(size, error);
            if (ok && before > size)
                FOwner.Room += before - size;
            return ok;
        }
        qint64 Size() const override { return FReal->Size(); }
        bool StillAt(const QString& path) const override { return FReal->StillAt(path); }

    private:
        std::unique_ptr<TRecordFile> FReal;
        TTightFiles& FOwner;
    };

    std::unique_ptr<TRecordFile> Wrap(std::unique_ptr<TRecordFile> real)
    {
        if (!real)
            return nullptr;
        return std::make_unique<TTightFile>(std::move(real), *this);
    }

    const TRecorderClock& FClock;
    TPosixRecordFiles FReal;
};

// The tester's counters at elapsed second z; `half` is the reply in the second half of
// that second (the voltage has sagged by a millivolt meanwhile). Temperatures are far above
// any energy of these tests, so a temperature read as energy would show.
inline TLiveValues TesterAt(int32_t z, bool half = false)
{
    TLiveValues v;
    v.Zeit = z;
    v.Spannung = uint16_t(4200 - z - (half ? 1 : 0));
    v.Strom = 1000;
    v.Leistung = int32_t(v.Spannung) * v.Strom / 1000;
    v.Ladung = z * 1000 / 3600;
    v.Energie = z * 4100 / 3600;
    v.Temperatur = uint16_t(40 + z % 7);
    return v;
}

inline TParameterBlock SampleBlock(uint8_t interval = 5)
{
    TParameterBlock b;
    b.Kapazitaet = 200;
    b.Entladespannung = 3000;
    b.Strom = 1000;
    b.MaxLeistung = 20;
    b.Batterietyp = 3;
    b.Zellen = 1;
    b.Testmodus = 1;
    b.Speicherintervall = interval;
    b.setName(QStringLiteral("Akku1"));
    return b;
}

// A test in the tester that the poll asks every 500 ms.
struct TTestDrive {
    TLiveRecorder& Recorder;
    TFakeRecorderClock& Clock;
    TParameterBlock Block = SampleBlock();
    QString Name = QStringLiteral("Akku1");
    uint32_t Nennspannung = 3600;

    void Reply(const TLiveValues& v)
    {
        Recorder.OnLive(v, Block, Name, Nennspannung);
        Clock.Advance(500);
    }
    // Two replies per elapsed second, from `from` to `to`.
    void Seconds(int32_t from, int32_t to)
    {
        for (int32_t z = from; z <= to; ++z) {
            Reply(TesterAt(z));
            Reply(TesterAt(z, true));
        }
    }
    // The tester says no test runs, as every poll after the end does.
    void End()
    {
        for (int i = 0; i < EndingReplies; ++i)
            Reply(TLiveValues());
    }
};

struct TReadBack {
    bool Opened = false;
    TParam Param;
    QList<TChartData> Rows;
    QList<int> Counts;
};

// The file as the evaluation window reads it.
inline TReadBack ReadBack(const QString& path)
{
    TReadBack back;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return back;
    back.Opened = true;
    TDeviceLineReader reader(file, path);
    ReadFileHeader(reader, back.Param);
    TChartData row;
    int count = 0;
    while (ReadDataRow(reader, '\t', "ENDE", row, count)) {
        if (count < 1)
            continue;
        back.Rows << row;
        back.Counts << count;
    }
    return back;
}

inline QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
