/*
 * Turns the raw bytes of a stored-data download into the lines of a measurement file and proposes
 * a name for that file. The record count and interval are decoded first, RecordsToRead limits the
 * count to the store, and FillRecordStore copies the record bytes into a zeroed store.
 * BuildDownloadText then writes the header, a start line and the kept records, summing charge and
 * energy as it goes, and MeasurementFileBytes encodes the finished lines. The functions share no
 * changing state: the caller carries store, count and interval from step to step.
 */
#include "device/downloadtext.h"
#include "core/numberformat.h"
#include "core/tables.h"
#include <algorithm>
#include <charconv>
#include <cmath>

TRecordStore ZeroedRecordStore()
{
    // The size constructor value-initialises the records to 0/0, the pattern BuildDownloadText
    // leaves out, so records that never arrive write no line.
    return TRecordStore(MaxStoredRecords);
}

uint16_t DecodeRecordCount(const QByteArray& bytes)
{
    uint16_t value = 0;
    // Each byte goes through uint8_t first because char may be signed, and 0xF4 would otherwise
    // fill the high byte with ones. F4 01 gives 0x01F4 = 500; F4 alone gives 244.
    if (bytes.size() > 0)
        value |= uint16_t(uint8_t(bytes[0]));
    if (bytes.size() > 1)
        value |= uint16_t(uint16_t(uint8_t(bytes[1])) << 8);
    return value;
}

uint8_t DecodeStorageInterval(const QByteArray& bytes)
{
    return bytes.isEmpty() ? uint8_t(0) : uint8_t(bytes[0]);
}

uint32_t RecordsToRead(uint32_t announced)
{
    return std::min(announced, MaxStoredRecords);
}

void FillRecordStore(TRecordStore& store, const QByteArray& bytes)
{
    // Byte by byte, low byte first: what did not arrive keeps the store's value (zero).
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    // The limit is in bytes, so neither a short reply nor an overlong one leads the loop outside
    // its buffers.
    const size_t limit = std::min(size_t(bytes.size()), store.size() * StoredRecordSize);
    for (size_t j = 0; j < limit; ++j) {
        TStoredRecord& r = store[j / StoredRecordSize];
        // Bytes 0 and 1 of a record are the voltage, 2 and 3 the current. The bytes 10 0E F4 01
        // give U = 0x0E10 = 3600 mV and I = 0x01F4 = 500 mA.
        uint16_t& word = (j % StoredRecordSize) < 2 ? r.U : r.I;
        if (j % 2 == 0)
            word = uint16_t((word & 0xFF00) | p[j]);
        else
            word = uint16_t((word & 0x00FF) | (uint16_t(p[j]) << 8));
    }
}

QList<int> DownloadProgressPositions(uint32_t records)
{
    QList<int> positions;
    // Fewer than 100 records give no steps and an empty list; the loop is then never entered, so
    // nothing is divided by zero.
    const uint32_t steps = records / DownloadRecordsPerStep;
    positions.reserve(int(steps));
    // With 850 records there are 8 steps: k = 1 gives (200 + 8) / 16 = 13 for 12.5 %, and k = 8
    // gives 100. The last step lands on 100 for every step count.
    for (uint32_t k = 1; k <= steps; ++k)
        positions << int((200ULL * k + steps) / (2ULL * steps)); // k / N x 100, halves up
    return positions;
}

namespace {

// Appends `value` (zero or positive) in the fixed3 form. Gives the same text as Fixed3();
// the quick integer path is taken unless the value lies so close to a half that the
// decimal reading decides the rounding, where Fixed3 itself is asked.
void AppendFixed3(std::string& out, long double value)
{
    const long double scaled = value * 1000.0L;
    // Negative values, NaN and very large values fail this test and go to Fixed3.
    if (scaled >= 0 && scaled < 1e15L) {
        // Nearest integer in the current rounding mode (no mode switches, which are slow on
        // the x87 unit); away from a half the nearest integer is also the half-up result,
        // whichever mode is in force.
        const long long nearest = std::llrint(scaled);
        const long double distance = std::fabs(scaled - static_cast<long double>(nearest));
        // The margin grows with the value because the spacing of floating-point numbers does. A
        // value of 1.2345 scales to about 1234.5, at a distance of about 0.5, and is left to
        // Fixed3; 1.234 is far from a half and stays here. Under a directed rounding mode the
        // distance can exceed 0.5, which also leads to Fixed3.
        const long double margin = 1e-6L + scaled * 1e-15L;
        if (0.5L - distance > margin) {
            const auto r = static_cast<unsigned long long>(nearest);
            char buf[32];
            char* end = std::to_chars(buf, buf + sizeof buf, r / 1000).ptr;
            // The three decimals are written digit by digit to keep leading zeros: r = 5 gives
            // "0.005".
            const unsigned milli = unsigned(r % 1000);
            *end++ = '.';
            *end++ = char('0' + milli / 100);
            *end++ = char('0' + milli / 10 % 10);
            *end++ = char('0' + milli % 10);
            out.append(buf, size_t(end - buf));
            return;
        }
    }
    out += Fixed3(value).toStdString();
}

void AppendUInt(std::string& out, uint64_t value)
{
    // The largest 64-bit value has 20 digits, so to_chars cannot run out of room here.
    char buf[24];
    char* end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, size_t(end - buf));
}

QString F3(long double value)
{
    std::string s;
    AppendFixed3(s, value);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

// The name as one header line: a line break inside it would split the line and could
// fake a "DATEN" line, so control characters become blanks.
QString HeaderName(const QString& name)
{
    QString text = name;
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    return text;
}

void AppendModeLines(QStringList& lines, const TParameterBlock& b)
{
    const QString mode = QStringLiteral("TESTMODUS = ");
    // The block holds currents in mA and the file shows A, so 1500 becomes "1.500A".
    const QString strom = QStringLiteral("STROM = ") + F3(b.Strom / 1000.0L) + QLatin1Char('A');
    const QString maxStrom = QStringLiteral("MAX. STROM = ") + F3(b.MaxStrom / 1000.0L) + QLatin1Char('A');
    const QString maxLeistung = QStringLiteral("MAX. LEISTUNG = ") + QString::number(b.MaxLeistung) + QLatin1Char('W');
    if (b.Testmodus >= TestModes.size())
        return; // a mode this program does not know writes no line
    lines << mode + QString::fromLatin1(TestModes[b.Testmodus].FileText);
    // The limits written depend on what the mode holds constant: a current mode lists its power
    // limit, a power mode its current limit, and a resistance mode both. The remaining known modes
    // get the TESTMODUS line alone.
    switch (b.Testmodus) {
    case ModeConstCurrent:
    case ModeLoadTest:
        lines << strom << maxLeistung;
        break;
    case ModeConstPower:
        lines << QStringLiteral("LEISTUNG = ") + QString::number(b.Leistung) + QLatin1Char('W') << maxStrom;
        break;
    case ModeConstResistance:
        lines << QStringLiteral("WIDERSTAND = ") + QString::number(b.Widerstand) << maxLeistung << maxStrom;
        break;
    default:
        break;
    }
}

// One data line: time, U, I, P, C, E separated by tabs.
QString DataLine(uint32_t t, const TStoredRecord& r, long double P, long double C, long double E)
{
    std::string s;
    s.reserve(64);
    AppendUInt(s, t);
    s += '\t';
    AppendFixed3(s, r.U / 1000.0L);
    s += '\t';
    AppendFixed3(s, r.I / 1000.0L);
    s += '\t';
    AppendFixed3(s, P);
    s += '\t';
    AppendFixed3(s, C);
    s += '\t';
    AppendFixed3(s, E);
    return QString::fromLatin1(s.data(), qsizetype(s.size()));
}

long double Power(const TStoredRecord& r)
{
    // The product of two 16-bit values fits in 32 unsigned bits (65535 x 65535 = 4294836225), so
    // it is exact. mV x mA is in millionths of a watt: 3700 x 1500 = 5550000 gives 5.55 W.
    return static_cast<long double>(uint32_t(r.U) * uint32_t(r.I)) / 1000000.0L;
}

} // namespace

QString TruncationComment(uint32_t announced, std::optional<uint32_t> arrived)
{
    const uint32_t asked = RecordsToRead(announced);
    // More arrivals than were asked for count as all of them, so the subtractions below cannot go
    // under zero.
    const uint32_t got = arrived ? std::min(*arrived, asked) : asked;
    if (got == announced)
        return {};
    // ASCII only, like every header text but the test name.
    if (got == asked)
        return QStringLiteral("# Hinweis: Der LT604 meldete %1 Messwerte; gelesen wurden nur die ersten %2, "
                              "die uebrigen %3 fehlen in dieser Datei.")
            .arg(announced)
            .arg(MaxStoredRecords)
            .arg(announced - MaxStoredRecords);
    QString text = QStringLiteral("# Hinweis: Der LT604 meldete %1 %2")
                       .arg(announced)
                       .arg(announced == 1 ? QStringLiteral("Messwert") : QStringLiteral("Messwerte"));
    // From here on, records were lost on the way. With 500 announced and 480 arrived, 20 are
    // missing; with 20000 announced and 480 arrived, the 19520 missing include those beyond the
    // store, which is why the limit is named too.
    const uint32_t missing = announced - got;
    if (announced > MaxStoredRecords)
        text += QStringLiteral("; gelesen werden konnten hoechstens die ersten %1").arg(MaxStoredRecords);
    if (got == 0)
        return text + (announced == 1
                           ? QStringLiteral("; er kam nicht an und fehlt in dieser Datei.")
                           : QStringLiteral("; keiner davon kam an, alle %1 fehlen in dieser Datei.").arg(announced));
    text += got == 1 ? QStringLiteral("; vollstaendig angekommen ist nur 1")
                     : QStringLiteral("; vollstaendig angekommen sind nur %1").arg(got);
    text += missing == 1 ? QStringLiteral(", der uebrige fehlt in dieser Datei.")
                         : QStringLiteral(", die uebrigen %1 fehlen in dieser Datei.").arg(missing);
    return text;
}

QStringList MeasurementHeaderLines(const TDownloadHeader& header, const QStringList& comments)
{
    const TParameterBlock& b = header.Block;
    QStringList lines;
    lines << QStringLiteral("# Testparameter");
    lines << QStringLiteral("TESTNAME = ") + HeaderName(header.TestName);
    // An unknown battery type keeps its line with an empty value, so the header has the same lines
    // for every type.
    lines << QStringLiteral("BATTERIETYP = ") + (b.Batterietyp < BatteryTypes.size()
                                                     ? QString::fromLatin1(BatteryTypes[b.Batterietyp].FileName)
                                                     : QString());
    // Capacity is stored in units of 10 mAh: 250 becomes "2.500Ah".
    lines << QStringLiteral("KAPAZITAET = ") + F3(b.Kapazitaet / 100.0L) + QStringLiteral("Ah");
    lines << QStringLiteral("ZELLEN = ") + QString::number(b.Zellen);
    lines << QStringLiteral("NOMINALSPANNUNG = ") + F3(header.Nennspannung / 1000.0L) + QLatin1Char('V');
    lines << QStringLiteral("ENTLADESPANNUNG = ") + F3(b.Entladespannung / 1000.0L) + QLatin1Char('V');
    AppendModeLines(lines, b);
    lines << comments;
    lines << QStringLiteral("# Testdaten");
    lines << QStringLiteral("# t/s\tU/V\tI/A\tP/W\tC/Ah\tE/Wh");
    lines << QStringLiteral("DATEN");
    return lines;
}

QStringList BuildDownloadText(const TDownloadHeader& header, uint32_t announced, uint8_t interval,
                              const TRecordStore& store, std::optional<uint32_t> arrived)
{
    // The store passed in may be shorter than MaxStoredRecords, so its real size limits the loop
    // as well.
    const uint32_t n = uint32_t(std::min<size_t>(RecordsToRead(announced), store.size()));
    const QString note = TruncationComment(announced, arrived);
    QStringList lines = MeasurementHeaderLines(header, note.isEmpty() ? QStringList() : QStringList{note});
    // The two extra lines are the start line and "ENDE".
    lines.reserve(lines.size() + qsizetype(n) + 2);

    // The point at time 0 comes from record 1, whatever the loop below makes of it.
    const TStoredRecord first = store.empty() ? TStoredRecord{} : store[0];
    lines << DataLine(0, first, Power(first), 0.0L, 0.0L);

    long double C = 0.0L; // Ah
    long double E = 0.0L; // Wh
    for (uint32_t i = 1; i <= n; ++i) {
        const TStoredRecord& r = store[i - 1];
        // Both values must match for a record to be left out; a voltage with no current is kept.
        // Records that did not arrive are still 0/0 and drop out here, so the loop needs no
        // arrival count.
        if ((r.U == 0xFFFF && r.I == 0xFFFF) || (r.U == 0 && r.I == 0))
            continue; // left out, but its position still counts for the time
        const long double P = Power(r);
        // Each record's current is taken to have flowed for one whole interval: 1500 mA over 10 s
        // adds 10 / 3600 x 1.5 = 0.004167 Ah. The sums stay unrounded, so six such records show
        // 0.025 and not 6 x 0.004.
        C = (static_cast<long double>(interval) / 3600.0L) * r.I / 1000.0L + C;
        E = (static_cast<long double>(interval) / 3600.0L) * r.I * r.U / 1000000.0L + E;
        // The time comes from the record's position. At an interval of 10 s, record 3 stands at 30
        // s even if record 2 was left out.
        lines << DataLine(i * uint32_t(interval), r, P, C, E);
    }
    lines << QStringLiteral("ENDE");
    return lines;
}

QString SanitizedFileNamePart(const QString& name)
{
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    QString text = name;
    // Replacement is one for one, so the length stays the same and the index remains valid.
    // "../a:b" becomes "_._a_b": only a dot in first place is replaced.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i; // a proper pair stays whole
            continue;
        }
        const bool control = u < 0x20 || (u >= 0x7F && u < 0xA0) || c.category() == QChar::Other_Format;
        // A surrogate that reaches this test has no partner and could not be encoded as UTF-8.
        if (control || c.isSurrogate() || forbidden.contains(c) || (i == 0 && u == u'.'))
            text[i] = QLatin1Char('_');
    }
    return text;
}

QString ProposedFileName(const QDate& date, const QString& testName)
{
    return date.toString(QStringLiteral("yyyyMMdd")) + QLatin1Char('_') + SanitizedFileNamePart(testName);
}

QString ProposedDatFileName(const QDate& date, const QString& testName)
{
    return ProposedFileName(date, testName) + QStringLiteral(".dat");
}

QString WithDatSuffix(const QString& fileName)
{
    // Only the ending counts, not any other dot: "a.DAT" stays as it is, while "a.1" becomes
    // "a.1.dat".
    if (fileName.endsWith(QStringLiteral(".dat"), Qt::CaseInsensitive))
        return fileName;
    return fileName + QStringLiteral(".dat");
}

QByteArray MeasurementFileBytes(const QStringList& lines)
{
    QByteArray bytes;
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 2;
    // The size is counted in UTF-16 units, and an umlaut takes two bytes in UTF-8. The 64 spare
    // bytes cover a few of these; beyond that the array grows by itself.
    bytes.reserve(size + 64);
    for (const QString& line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return bytes;
}
