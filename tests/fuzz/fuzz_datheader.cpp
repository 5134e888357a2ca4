// The header reader of measurement files over arbitrary bytes. The same text read from
// memory, from a device, and from a device that fails part way must give the same fields
// (the failing one: those of the complete lines before the failure).
#include "files/datfile.h"
#include "tests/fuzz/fuzzcheck.h"

#include <QIODevice>
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Hands out the first `limit` bytes of a text, then fails like a file that breaks off;
// with a limit beyond the text, the whole text and then its end.
class TFailingDevice : public QIODevice {
public:
    TFailingDevice(const QByteArray& data, qint64 limit) : FData(data), FLimit(limit) {}
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (FPos >= FData.size() && FLimit >= FData.size())
            return 0;
        if (FPos >= FLimit)
            return -1;
        const qint64 n = std::min({maxSize, FLimit - FPos, FData.size() - FPos});
        std::copy_n(FData.constData() + FPos, n, data);
        FPos += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray FData;
    qint64 FLimit;
    qint64 FPos = 0;
};

bool SameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool SameParam(const TParam& a, const TParam& b)
{
    return a.Testname == b.Testname && a.Batterietyp == b.Batterietyp && a.Testmodus == b.Testmodus &&
           a.Zellen == b.Zellen && SameNumber(a.Kapazitaet, b.Kapazitaet) &&
           SameNumber(a.Nominalspannung, b.Nominalspannung) && SameNumber(a.Entladespannung, b.Entladespannung) &&
           SameNumber(a.Strom, b.Strom) && SameNumber(a.Leistung, b.Leistung) &&
           SameNumber(a.Widerstand, b.Widerstand) && SameNumber(a.MaxStrom, b.MaxStrom) &&
           SameNumber(a.MaxLeistung, b.MaxLeistung);
}

TParam HeaderFromText(const QByteArray& text)
{
    TParam param;
    TBufferLineReader reader(text.toStdString());
    ReadFileHeader(reader, param);
    return param;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text = FuzzBytes(data, size);

    TParam fromMemory;
    TBufferLineReader memory(text.toStdString());
    ReadFileHeader(memory, fromMemory);
    for (double v : {fromMemory.Kapazitaet, fromMemory.Nominalspannung, fromMemory.Entladespannung, fromMemory.Strom,
                     fromMemory.Leistung, fromMemory.Widerstand, fromMemory.MaxStrom, fromMemory.MaxLeistung})
        FUZZ_CHECK(std::isfinite(v));

    // From a device: the same fields and the same lines after the header. A device that
    // fails part way keeps the fields of the complete lines before the failure. The first
    // byte picks the place of the failure, from the start to beyond the end (one device
    // reader per input: each costs a 256 KiB block).
    if (size == 0)
        return 0;
    const qint64 limit = qint64(size) * data[0] / 128;
    TFailingDevice device(text, limit);
    device.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    TDeviceLineReader reader(device);
    TParam fromDevice;
    ReadFileHeader(reader, fromDevice);
    if (limit < qint64(size)) {
        const qsizetype lastLf = text.left(limit).lastIndexOf('\n');
        FUZZ_CHECK(SameParam(fromDevice, HeaderFromText(text.left(lastLf + 1))));
        return 0;
    }
    FUZZ_CHECK(SameParam(fromMemory, fromDevice));
    std::string_view a, b;
    for (;;) {
        const bool more = memory.ReadLine(a);
        FUZZ_CHECK(reader.ReadLine(b) == more);
        if (!more)
            break;
        FUZZ_CHECK(a == b);
    }
    return 0;
}
