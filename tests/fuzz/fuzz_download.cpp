// The download: the answer to "$d*" decoded into the record store, the measurement text
// built from it, and that text read back as a measurement file.
//
// Input: 49 bytes parameter block, 4 bytes nominal voltage (mV, little-endian), 1 byte name
// length n, n bytes test name (UTF-8), then the answer: count (2), interval (1), records.
// Parts the input does not reach are zero.
#include "core/numberformat.h"
#include "core/tables.h"
#include "device/downloadtext.h"
#include "evaluation/chartmath.h"
#include "files/datfile.h"
#include "tests/fuzz/fuzzcheck.h"

#include <QDate>
#include <QtEndian>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

class TInput {
public:
    explicit TInput(QByteArray bytes) : FBytes(std::move(bytes)) {}
    QByteArray Take(qsizetype n)
    {
        const QByteArray part = FBytes.mid(FPos, n);
        FPos += part.size();
        return part;
    }
    QByteArray Rest() { return Take(FBytes.size()); }

private:
    QByteArray FBytes;
    qsizetype FPos = 0;
};

// The header name as the reader gives it back: control characters written as blanks,
// leading blanks gone.
QString NameReadBack(const QString& name)
{
    QString text = name;
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    qsizetype i = 0;
    while (i < text.size() && text.at(i).unicode() <= 32)
        ++i;
    return text.mid(i);
}

QStringList Fields(const QString& line)
{
    return line.split(u'\t');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TInput input(FuzzBytes(data, size));
    TDownloadHeader header;
    header.Block.applyReply(input.Take(TParameterBlock::Size));
    const QByteArray nenn = input.Take(4) + QByteArray(4, '\0');
    header.Nennspannung = qFromLittleEndian<uint32_t>(nenn.constData());
    const QByteArray nameLength = input.Take(1);
    header.TestName = Utf8Text(input.Take(nameLength.isEmpty() ? 0 : uint8_t(nameLength[0])));
    const QByteArray answer = input.Rest();

    // Decoding as the download reads: count, interval, then 4 bytes per record.
    const uint16_t count = DecodeRecordCount(answer.left(2));
    const uint8_t interval = DecodeStorageInterval(answer.mid(2, 1));
    const uint32_t n = RecordsToRead(count);
    FUZZ_CHECK(n == std::min<uint32_t>(count, MaxStoredRecords));
    const QByteArray recordBytes = answer.mid(3, qsizetype(n) * StoredRecordSize);
    TRecordStore store = ZeroedRecordStore();
    FUZZ_CHECK(store.size() == MaxStoredRecords);
    FillRecordStore(store, recordBytes);
    // Every record holds the bytes that arrived for it, low byte first; the rest are zero.
    const uint32_t arrived = uint32_t((recordBytes.size() + StoredRecordSize - 1) / StoredRecordSize);
    for (uint32_t i = 0; i < arrived; ++i) {
        uchar expected[4] = {0, 0, 0, 0};
        for (int k = 0; k < 4; ++k)
            if (qsizetype(i) * 4 + k < recordBytes.size())
                expected[k] = uchar(recordBytes[qsizetype(i) * 4 + k]);
        FUZZ_CHECK(store[i].U == qFromLittleEndian<uint16_t>(expected));
        FUZZ_CHECK(store[i].I == qFromLittleEndian<uint16_t>(expected + 2));
    }
    static_assert(sizeof(TStoredRecord) == 4);
    static const TRecordStore zeros = ZeroedRecordStore();
    FUZZ_CHECK(
        std::memcmp(store.data() + arrived, zeros.data(), (MaxStoredRecords - arrived) * sizeof(TStoredRecord)) == 0);
    {
        // Bytes beyond the store are ignored.
        TRecordStore full = ZeroedRecordStore();
        FillRecordStore(full, answer.repeated(1 + 4 * MaxStoredRecords / (answer.size() + 1)));
        FUZZ_CHECK(full.size() == MaxStoredRecords);
    }

    const QList<int> positions = DownloadProgressPositions(count);
    FUZZ_CHECK(positions.size() == qsizetype(count / DownloadRecordsPerStep));
    for (qsizetype k = 0; k < positions.size(); ++k) {
        FUZZ_CHECK(positions[k] >= 0 && positions[k] <= 100);
        FUZZ_CHECK(k == 0 || positions[k] >= positions[k - 1]);
    }
    FUZZ_CHECK(positions.isEmpty() || positions.last() == 100);

    // The text: header, DATEN, start line, one line per kept record, ENDE.
    const QStringList lines = BuildDownloadText(header, count, interval, store);
    const TParameterBlock& b = header.Block;
    FUZZ_CHECK(lines.size() >= 10);
    FUZZ_CHECK(lines.last() == QStringLiteral("ENDE"));
    const qsizetype daten = lines.indexOf(QStringLiteral("DATEN"));
    FUZZ_CHECK(daten > 0);
    FUZZ_CHECK(TruncationComment(count).isEmpty() == (count <= MaxStoredRecords));
    {
        // The note with the records that came in whole: none exactly when all announced arrived.
        const uint32_t whole = uint32_t(recordBytes.size() / StoredRecordSize);
        const QString note = TruncationComment(count, whole);
        FUZZ_CHECK(note.isEmpty() == (whole >= count));
        FUZZ_CHECK(note.isEmpty() || note.startsWith(QStringLiteral("# Hinweis: Der LT604 meldete ")));
        const QStringList withNote = BuildDownloadText(header, count, interval, store, whole);
        FUZZ_CHECK(note.isEmpty() ? withNote == lines : withNote.contains(note));
    }

    // Every number as Fixed3 writes it, with charge and energy summed in this order.
    std::vector<uint32_t> kept;
    for (uint32_t i = 1; i <= n; ++i) {
        const TStoredRecord& r = store[i - 1];
        if (!((r.U == 0xFFFF && r.I == 0xFFFF) || (r.U == 0 && r.I == 0)))
            kept.push_back(i);
    }
    FUZZ_CHECK(lines.size() == daten + 1 + 1 + qsizetype(kept.size()) + 1);
    auto watts = [](const TStoredRecord& r) { return (long double)(uint32_t(r.U) * uint32_t(r.I)) / 1000000.0L; };
    {
        const QStringList f = Fields(lines[daten + 1]);
        FUZZ_CHECK(f.size() == 6);
        FUZZ_CHECK_TEXT(f[0], QStringLiteral("0"));
        FUZZ_CHECK_TEXT(f[1], Fixed3(store[0].U / 1000.0L));
        FUZZ_CHECK_TEXT(f[2], Fixed3(store[0].I / 1000.0L));
        FUZZ_CHECK_TEXT(f[3], Fixed3(watts(store[0])));
        FUZZ_CHECK_TEXT(f[4], QStringLiteral("0.000"));
        FUZZ_CHECK_TEXT(f[5], QStringLiteral("0.000"));
    }
    long double C = 0, E = 0;
    for (size_t k = 0; k < kept.size(); ++k) {
        const uint32_t i = kept[k];
        const TStoredRecord& r = store[i - 1];
        C = ((long double)interval / 3600.0L) * r.I / 1000.0L + C;
        E = ((long double)interval / 3600.0L) * r.I * r.U / 1000000.0L + E;
        const QStringList f = Fields(lines[daten + 2 + qsizetype(k)]);
        FUZZ_CHECK(f.size() == 6);
        FUZZ_CHECK_TEXT(f[0], QString::number(i * uint32_t(interval)));
        FUZZ_CHECK_TEXT(f[1], Fixed3(r.U / 1000.0L));
        FUZZ_CHECK_TEXT(f[2], Fixed3(r.I / 1000.0L));
        FUZZ_CHECK_TEXT(f[3], Fixed3(watts(r)));
        FUZZ_CHECK_TEXT(f[4], Fixed3(C));
        FUZZ_CHECK_TEXT(f[5], Fixed3(E));
    }

    // Read back as a measurement file: the header gives the block's values, the data
    // section every line written.
    const QByteArray file = MeasurementFileBytes(lines);
    FUZZ_CHECK(file.endsWith("ENDE\r\n"));
    TBufferLineReader reader(file.toStdString());
    TParam p;
    ReadFileHeader(reader, p);
    FUZZ_CHECK_TEXT(p.Testname, NameReadBack(header.TestName));
    FUZZ_CHECK_TEXT(p.Batterietyp, b.Batterietyp < BatteryTypes.size()
                                       ? QString::fromLatin1(BatteryTypes[b.Batterietyp].FileName)
                                       : QString());
    FUZZ_CHECK(p.Kapazitaet == b.Kapazitaet / 100.0);
    FUZZ_CHECK(p.Zellen == b.Zellen);
    FUZZ_CHECK(p.Nominalspannung == header.Nennspannung / 1000.0);
    FUZZ_CHECK(p.Entladespannung == b.Entladespannung / 1000.0);
    if (b.Testmodus < TestModes.size())
        FUZZ_CHECK_TEXT(p.Testmodus, QString::fromLatin1(TestModes[b.Testmodus].FileText));
    else
        FUZZ_CHECK(p.Testmodus.isEmpty());
    const bool current = b.Testmodus == ModeConstCurrent || b.Testmodus == ModeLoadTest;
    const bool power = b.Testmodus == ModeConstPower;
    const bool resistance = b.Testmodus == ModeConstResistance;
    FUZZ_CHECK(p.Strom == (current ? b.Strom / 1000.0 : 0));
    FUZZ_CHECK(p.Leistung == (power ? b.Leistung : 0));
    FUZZ_CHECK(p.Widerstand == (resistance ? b.Widerstand : 0));
    FUZZ_CHECK(p.MaxStrom == (power || resistance ? b.MaxStrom / 1000.0 : 0));
    FUZZ_CHECK(p.MaxLeistung == (current || resistance ? b.MaxLeistung : 0));

    TChartRows rows;
    TStatistics stats;
    ReadChartRows(reader, rows, stats);
    FUZZ_CHECK(rows.size() == qsizetype(kept.size()) + 1);
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const TStoredRecord& r = k == 0 ? store[0] : store[kept[size_t(k - 1)] - 1];
        FUZZ_CHECK(rows.t[k] == (k == 0 ? 0.0 : double(kept[size_t(k - 1)] * uint32_t(interval))));
        FUZZ_CHECK(rows.U[k] == r.U / 1000.0);
        FUZZ_CHECK(rows.I[k] == r.I / 1000.0);
        FUZZ_CHECK(k == 0 || (rows.C[k] >= rows.C[k - 1] && rows.E[k] >= rows.E[k - 1]));
    }

    // The proposed file name: same length, nothing that leaves the folder or breaks a name.
    const QString part = SanitizedFileNamePart(header.TestName);
    FUZZ_CHECK(part.size() == header.TestName.size());
    FUZZ_CHECK(!part.startsWith(u'.'));
    for (QChar c : part)
        FUZZ_CHECK(c.unicode() >= 0x20 && !QStringLiteral("/\\:*?\"<>|").contains(c));
    FUZZ_CHECK(ProposedFileName(QDate(2024, 3, 15), header.TestName) == QStringLiteral("20240315_") + part);
    return 0;
}
