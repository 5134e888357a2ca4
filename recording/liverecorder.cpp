#include "recording/liverecorder.h"

#include "files/datfile.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <utility>

namespace {

// LiveHeaderLines writes this text and ScanRecording searches for it. If it changes, files
// recorded before have no valid start any more and FindContinuable passes them over.
const QString StartCommentHead = QStringLiteral("# Aufzeichnung am PC, Teststart ");
const char* const StartCommentUtc = "UTC ";

bool IsDigit(char c)
{
    // Only ASCII digits count, whatever the locale, and negative char values are harmless here,
    // which is not so with the C library's isdigit.
    return c >= '0' && c <= '9';
}

std::string_view Trimmed(std::string_view s)
{
    // The cast keeps UTF-8 bytes from 128 upwards out of the comparison's reach. As signed chars
    // they would be negative and be stripped as blanks.
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32)
        s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32)
        s.remove_suffix(1);
    return s;
}

bool ParseDigits(std::string_view s, int32_t& value)
{
    // from_chars would take a leading minus and stop quietly at the first foreign character, so
    // the digits are checked first. An empty text fails, and so does an overflow: "2147483648" is
    // one too many for int32_t.
    if (s.empty() || !std::all_of(s.begin(), s.end(), IsDigit))
        return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && ptr == s.data() + s.size();
}

// The fixed3 form: digits, ".", three digits.
bool ParseFixed3(std::string_view s, double& value)
{
    // For "12.345" the size is 6 and the dot stands at 2, which leaves 4: the dot and three
    // digits. "12.34" leaves 3 and ".345" has its dot at 0, so both fail.
    const std::size_t dot = s.find('.');
    if (dot == std::string_view::npos || dot == 0 || s.size() - dot != 4)
        return false;
    // This also refuses a second dot, a sign and words such as "inf", which from_chars would
    // accept.
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != dot && !IsDigit(s[i]))
            return false;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::fixed);
    return ec == std::errc() && ptr == s.data() + s.size();
}

long double Milli(int64_t value)
{
    // Thousandths become whole units, so 1234 gives 1.234. Negative values become 0, because
    // ParseFixed3 accepts no sign and would refuse the row when the file is read back.
    return static_cast<long double>(std::max<int64_t>(value, 0)) / 1000.0L;
}

bool SameValues(const TLiveValues& a, const TLiveValues& b)
{
    // The time is compared too: equal readings in different seconds are different rows.
    return a.Zeit == b.Zeit && a.Spannung == b.Spannung && a.Strom == b.Strom && a.Leistung == b.Leistung &&
           a.Ladung == b.Ladung && a.Energie == b.Energie && a.Temperatur == b.Temperatur;
}

QByteArray LineBytes(const QString& line)
{
    // The size of these bytes is added to FGoodSize, so it has to be the encoded length with the
    // line end, not the number of characters.
    return line.toUtf8() + "\r\n";
}

} // namespace

QString LiveFileSuffix()
{
    return QStringLiteral("_live");
}

QString LiveRowLine(const TLiveValues& live)
{
    // The tab at the end makes an empty eighth field. ParseRecordedRow insists on it, which is how
    // it notices a row that was cut short.
    return DataRowLine(uint32_t(std::max(live.Zeit, 0)), Milli(live.Spannung), Milli(live.Strom), Milli(live.Leistung),
                       Milli(live.Ladung), Milli(live.Energie)) +
           QLatin1Char('\t') + QString::number(live.Temperatur) + QLatin1Char('\t');
}

QStringList LiveHeaderLines(const TDownloadHeader& header, const QDateTime& start)
{
    // The start is written twice: local time for people, UTC for ScanRecording, which reads only
    // the latter. A change of time zone or to summer time therefore does not shift the start when
    // a file is continued.
    const QString stamp = start.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + QStringLiteral(", ") +
                          QLatin1String(StartCommentUtc) +
                          start.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    return MeasurementHeaderLines(
        header,
        {StartCommentHead + stamp, QStringLiteral("# Eine Zeile je Sekunde; Spalte 7: Kuehlertemperatur in Grad C")});
}

// Accepts only the exact form LiveRowLine writes. The caller's row is assigned after every field
// has passed, so it stays untouched on failure.
bool ParseRecordedRow(std::string_view line, TRecordedRow& row)
{
    std::string_view fields[8];
    int n = 0;
    for (;;) {
        const std::size_t tab = line.find('\t');
        // Checked before a field is stored: a ninth field would be written past the end of the
        // array.
        if (n == 8)
            return false;
        if (tab == std::string_view::npos) {
            fields[n++] = line;
            break;
        }
        fields[n++] = line.substr(0, tab);
        line.remove_prefix(tab + 1);
    }
    if (n != 8 || !fields[7].empty())
        return false;
    int32_t temperature = 0;
    TRecordedRow r;
    if (!ParseDigits(fields[0], r.t) || !ParseFixed3(fields[1], r.U) || !ParseFixed3(fields[2], r.I) ||
        !ParseFixed3(fields[3], r.P) || !ParseFixed3(fields[4], r.C) || !ParseFixed3(fields[5], r.E) ||
        !ParseDigits(fields[6], temperature))
        return false;
    r.Temperatur = int(temperature);
    row = r;
    return true;
}

// Finds out what a recorded file holds and how much of it can be kept. KeepSize is the end of the
// last header line, good row or end line. With a header of 200 bytes, a row of 50 and then a
// garbled line, it stays at 250; a good row after the garbled line moves it past both.
TRecordingScan ScanRecording(const QByteArray& bytes)
{
    TRecordingScan scan;
    // The test name comes from the ordinary header reader. The loop below goes over the same bytes
    // again because it needs the exact byte offsets for KeepSize.
    TBufferLineReader header(std::string(bytes.constData(), std::size_t(bytes.size())));
    TParam param;
    ReadFileHeader(header, param);
    scan.TestName = param.Testname;

    const char* const base = bytes.constData();
    const std::size_t size = std::size_t(bytes.size());
    std::size_t pos = 0;
    while (pos < size) {
        const char* lf = static_cast<const char*>(std::memchr(base + pos, '\n', size - pos));
        if (!lf)
            break; // a torn last line: not kept
        // The offset just after the line feed. With pos 10 and the line feed at 15, end is 16 and
        // the line has 16 - 10 - 1 = 5 characters.
        const std::size_t end = std::size_t(lf - base) + 1;
        std::string_view line(base + pos, end - pos - 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end;
        if (!scan.HasData) {
            scan.KeepSize = qint64(end);
            const std::string_view t = Trimmed(line);
            if (t.size() == 5 && QByteArray(t.data(), 5).toUpper() == "DATEN") {
                scan.HasData = true;
                continue;
            }
            const QString text = QString::fromUtf8(line.data(), qsizetype(line.size()));
            if (text.startsWith(StartCommentHead)) {
                const qsizetype at = text.indexOf(QLatin1String(StartCommentUtc));
                if (at >= 0) {
                    // The 4 is the length of StartCommentUtc and has to change with it. The
                    // appended Z makes Qt read the time as UTC; a stamp it cannot read leaves
                    // Start invalid, and such a file is not continued.
                    scan.Start = QDateTime::fromString(text.mid(at + 4).trimmed() + QLatin1Char('Z'), Qt::ISODate);
                }
            }
            continue;
        }
        if (scan.Ended)
            continue; // nothing after the end counts
        TRecordedRow row;
        if (Trimmed(line) == "ENDE") {
            scan.Ended = true;
            scan.KeepSize = qint64(end);
        } else if (ParseRecordedRow(line, row)) {
            scan.LastTime = row.t;
            scan.Rows.append(row);
            scan.KeepSize = qint64(end);
        }
    }
    return scan;
}

// ---------------------------------------------------------------------------------------

TLiveRecorder::TLiveRecorder(QString dataFolder, QObject* parent)
    : QObject(parent), FFolder(std::move(dataFolder)), FOwnClock(std::make_unique<TSystemRecorderClock>()),
      FOwnFiles(std::make_unique<TPosixRecordFiles>()), FClock(*FOwnClock), FFiles(*FOwnFiles)
{
}

// The clock and the files stay the caller's and must outlive the recorder, since even the
// destructor may open and sync a file through them.
TLiveRecorder::TLiveRecorder(QString dataFolder, TRecorderClock& clock, TRecordFiles& files, QObject* parent)
    : QObject(parent), FFolder(std::move(dataFolder)), FClock(clock), FFiles(files)
{
}

TLiveRecorder::~TLiveRecorder()
{
    // No end line is written here, so a later run can find the file unfinished and continue it. An
    // exception must not leave a destructor, as that would terminate the program.
    try {
        if (FRecording && !FFileChosen && !FWaiting.isEmpty())
            OpenRecording(); // rows still waiting for the parameters are not lost at the end
    } catch (const std::exception&) {
        // nobody left to tell
    }
    if (FFile && FUnsynced) {
        QString error;
        FFile->Sync(error); // nobody left to tell
    }
}

bool TLiveRecorder::Follows(const TReply& earlier, const TReply& later, double rate) const
{
    // Within one test time, charge and energy only grow, so a step back in one of them means a
    // garbled reply or another test.
    const TLiveValues& a = earlier.Live;
    const TLiveValues& b = later.Live;
    if (b.Zeit < a.Zeit || b.Ladung < a.Ladung || b.Energie < a.Energie)
        return false;
    // The tester's seconds may run a little fast and replies may queue up behind a slow
    // write; more than that did not happen between the two.
    const double dz = double(b.Zeit) - double(a.Zeit);
    // If the replies' times are equal or run backwards, the passed time counts as 0 and only the
    // slack remains for dz.
    const double passed = double(std::max<qint64>(later.Ms - earlier.Ms, 0)) / 1000.0;
    if (dz > passed * rate * (1.0 + ClockDrift) + ReplySlack * FRate)
        return false;
    // Charge and energy grow no faster than the largest current and power allow.
    const double hours = (dz + 1.0) / 3600.0;
    // The extra second allows for times cut to whole seconds. With dz 1 that is 2 seconds, so a
    // limit of 36000 would let a counter grow by 36000 x 2 / 3600 = 20, plus CounterSlack.
    return double(b.Ladung) - double(a.Ladung) <= MaxCurrent * hours + CounterSlack &&
           double(b.Energie) - double(a.Energie) <= MaxPower * hours + CounterSlack;
}

bool TLiveRecorder::Coherent(const QList<TReply>& run, double& rate) const
{
    // The run's own pace: a tester whose seconds run faster than the PC's (a simulator)
    // keeps an even pace; a garbled reply does not.
    const qint64 spanMs = run.last().Ms - run.first().Ms;
    const double spanZ = double(run.last().Live.Zeit) - double(run.first().Live.Zeit);
    // Eight tester seconds within 2000 ms give a rate of 4, as far as MaxTesterRate allows. Over
    // less than MinRateSpan the quotient would say little, so the known rate is used instead.
    rate = spanMs >= MinRateSpan ? std::clamp(spanZ * 1000.0 / double(spanMs), 1.0, MaxTesterRate) : FRate;
    const double pace = std::max(rate, FRate);
    for (qsizetype i = 1; i < run.size(); ++i)
        if (!Follows(run[i - 1], run[i], pace))
            return false;
    return true;
}

void TLiveRecorder::Reject(qsizetype count)
{
    if (count > 0)
        FRejected += count;
}

void TLiveRecorder::OnLive(const TLiveValues& live, const TParameterBlock& block, const QString& testName,
                           uint32_t nennspannung)
{
    // The parameters go first, so that a test beginning with this very reply can open its file at
    // once under the right name.
    OnParametersRead(block, testName, nennspannung);
    OnLive(live);
}

void TLiveRecorder::OnParametersRead(const TParameterBlock& block, const QString& testName, uint32_t nennspannung)
{
    try {
        // Kept beyond the test: BeginTest opens the next recording at once with them. If the
        // current file is already chosen, they no longer change its name or header.
        FParameters = TParameters{block, testName, nennspannung};
        if (FRecording && !FFileChosen)
            OpenRecording();
    } catch (const std::exception& e) {
        Fail(QString::fromLocal8Bit(e.what()));
    }
}

void TLiveRecorder::OnTestStarted(const TParameterBlock& block, const QString& testName, uint32_t nennspannung)
{
    OnParametersRead(block, testName, nennspannung);
}

// The end can become known in two orders. If the recording still runs, it is finished here with
// its reason; if the replies had already ended it, the reason is added to the closed file.
void TLiveRecorder::OnTestEnded(const TTestEnd& end)
{
    try {
        if (end.Reason == TTestEndReason::ContactLost) {
            // The test goes on in the tester: what is written is made safe, and the replies
            // after its return go on in the same file.
            if (FFile && FUnsynced)
                Sync();
            return;
        }
        Reject(FHeld.size());
        FHeld.clear();
        if (FRecording) {
            Finish(end.Reason);
            // The tester may go on sending seconds for a moment, which would otherwise look like a
            // new test. The flag is set only with an accepted reply, because OnLive then compares
            // against FAccepted without checking it.
            FAfterEnd = FAccepted.has_value();
            FAfterEndReplies.clear();
        } else if (!FReasonMissing.isEmpty()) {
            AppendReason(end.Reason);
        }
    } catch (const std::exception& e) {
        Fail(QString::fromLocal8Bit(e.what()));
    }
}

void TLiveRecorder::OnLive(const TLiveValues& live)
{
    // Whatever happens here must not reach the caller: the test goes on in the tester.
    try {
        const TReply reply{live, FClock.MonotonicMs()};
        if (live.Zeit < 0) {
            Reject(1); // a garbled reply: neither a row nor the end of a test
            return;
        }
        if (live.Zeit == 0) {
            if (FAfterEnd) {
                FAfterEnd = false; // the tester agrees that the test is over
                FAccepted.reset();
                FAfterEndReplies.clear();
            }
            Reject(FHeld.size());
            FHeld.clear();
            // One zero may be a garbled reply, so EndingReplies of them are needed. An accepted
            // reply in between starts the count again.
            if (FRecording && ++FNoTestReplies >= EndingReplies) {
                FNoTestReplies = 0;
                Finish(TTestEndReason::Unknown);
                FAccepted.reset();
            }
            return;
        }
        if (FAfterEnd) {
            // The ended test's last seconds, as long as the tester still counts them.
            const TReply& previous = FAfterEndReplies.isEmpty() ? *FAccepted : FAfterEndReplies.last();
            // The step is judged from the reply before, but the grace from the last accepted one.
            // Steady counting therefore runs out of the grace in the end and is taken for a test
            // that goes on.
            if (Follows(previous, reply, FRate) && live.Zeit - FAccepted->Live.Zeit <= AfterEndGrace * FRate) {
                FAfterEndReplies.append(reply);
                return;
            }
            FAfterEnd = false;
            FAccepted.reset();
            const QList<TReply> counted = std::exchange(FAfterEndReplies, {});
            if (!counted.isEmpty() && Follows(counted.last(), reply, FRate)) {
                // The tester went on counting: the test did not end after all. Its seconds
                // since go into a recording of their own.
                BeginTest(counted.first());
                for (const TReply& r : counted)
                    Accept(r);
            }
        }
        if (FRecording && FAccepted && Follows(*FAccepted, reply, FRate)) {
            // An accepted reply shows that the held ones and the zeros since the last one were
            // strays.
            Reject(FHeld.size() + FNoTestReplies);
            FHeld.clear();
            FNoTestReplies = 0;
            Accept(reply);
        } else {
            // Only the newest ConfirmingReplies are examined. Were that 3, a garbled reply
            // followed by seconds 100, 101 and 102 would be dropped as soon as 102 arrives, and
            // the three would be accepted together.
            FHeld.append(reply);
            // Held replies at an even pace confirm each other.
            const QList<TReply> run = FHeld.mid(std::max<qsizetype>(0, FHeld.size() - ConfirmingReplies));
            double rate = FRate;
            if (run.size() == ConfirmingReplies && Coherent(run, rate)) {
                // The rate only rises: a tester once found to be fast is not held to a slower pace
                // later.
                FRate = std::max(FRate, rate);
                Reject(FHeld.size() - run.size() + FNoTestReplies);
                FHeld.clear();
                FNoTestReplies = 0;
                if (FRecording && FAccepted) {
                    const TLiveValues& last = FAccepted->Live;
                    const TLiveValues& now = run.first().Live;
                    if (now.Zeit < last.Zeit || now.Ladung < last.Ladung || now.Energie < last.Energie) {
                        Finish(TTestEndReason::Unknown); // a new test began meanwhile
                        BeginTest(run.first());
                    }
                    // Otherwise the tester's time ran on while the PC's stood (a suspend).
                } else {
                    BeginTest(run.first());
                }
                for (const TReply& r : run)
                    Accept(r);
            } else if (FHeld.size() > MaxHeldReplies) {
                // Keeps the list bounded when replies never come to agree.
                Reject(1);
                FHeld.removeFirst();
            }
        }
        if (FRecording && !FFileChosen && !FWaiting.isEmpty() && reply.Ms - FWaitingSince >= ParameterWait)
            OpenRecording(); // the parameters do not come: better the rows with what is known
        SyncIfDue();
    } catch (const std::exception& e) {
        Fail(QString::fromLocal8Bit(e.what()));
    }
}

// Resets what belongs to one test and must come before Accept sees its replies; FParameters and
// FRate survive. The start is reckoned back: a reply with 90 seconds elapsed, received 5 seconds
// before 12:00:00, gives 11:58:25.
void TLiveRecorder::BeginTest(const TReply& first)
{
    FRecording = true;
    FFileChosen = false;
    FReasonMissing.clear();
    FWaiting.clear();
    FLastGivenTime = -1;
    FFile.reset();
    FCreated = false;
    FGoodSize = -1;
    FLastRowTime = -1;
    FRowCount = 0;
    FLastWritten = TLiveValues();
    FPendingWritten = true;
    FUnsynced = false;
    FFailureReported = false;
    FRowsLost = 0;
    FLastLostTime = -1;
    FNoTestReplies = 0;
    // The start by the PC's clock: the wall time of the reply less its elapsed seconds.
    FStart = FClock.Now().addMSecs(first.Ms - FClock.MonotonicMs()).addSecs(-qint64(first.Live.Zeit));
    // FindContinuable uses this to refuse a file whose rows already reach beyond the first reply.
    FStartElapsed = first.Live.Zeit;
    FAccepted.reset();
    if (FParameters)
        OpenRecording();
}

void TLiveRecorder::Accept(const TReply& reply)
{
    FAccepted = reply;
    FNoTestReplies = 0;
    FPending = reply.Live;
    // Also cleared for a second reply within the same second, which gets no row at once. Finish
    // relies on it to write that reply if it turns out to be the last.
    FPendingWritten = false;
    if (FFileChosen) {
        if (reply.Live.Zeit > FLastRowTime)
            WriteRow(reply.Live);
        return;
    }
    // Does for the queue what FLastRowTime does for the file: one row for each second.
    if (reply.Live.Zeit <= FLastGivenTime)
        return;
    FLastGivenTime = reply.Live.Zeit;
    if (FWaiting.isEmpty())
        FWaitingSince = reply.Ms;
    FWaiting.append(reply.Live);
}

// Runs once for each test, which the callers ensure through FFileChosen. The flag is set before
// anything can fail, so a failed opening is retried at the same path and does not lead to a second
// file.
void TLiveRecorder::OpenRecording()
{
    const TParameters parameters = FParameters.value_or(TParameters());
    const int32_t elapsed = FStartElapsed;
    TDownloadHeader header;
    header.Block = parameters.Block;
    header.Nennspannung = parameters.Nennspannung;
    header.TestName = parameters.TestName;
    // Kept in a member because Open may need the header later, when creating the file failed at
    // first or the file was deleted meanwhile.
    FHeader = MeasurementFileBytes(LiveHeaderLines(header, FStart));
    FFileChosen = true;

    const bool continued = FindContinuable(FStart, parameters.TestName, elapsed);
    if (!continued) {
        int number = 1;
        while (number < MaxLiveFilesPerTest &&
               QFileInfo::exists(CandidatePath(FStart.date(), parameters.TestName, number)))
            ++number;
        FPath = CandidatePath(FStart.date(), parameters.TestName, number);
    }
    if (Open())
        emit RecordingStarted(FPath, continued);
    // Runs even if Open failed: WriteRow tries again and reports each row it loses. If a continued
    // file ends at second 120 and the queue starts with 120, the first row written is 121.
    const QList<TLiveValues> waiting = std::exchange(FWaiting, {});
    for (const TLiveValues& row : waiting)
        if (row.Zeit > FLastRowTime)
            WriteRow(row);
}

void TLiveRecorder::SyncIfDue()
{
    // Limits how many rows a power failure can cost without forcing every single row to the disk.
    if (FFile && FUnsynced && FClock.MonotonicMs() - FLastSync >= RecordSyncInterval)
        Sync();
}

void TLiveRecorder::SetNameTag(const QString& tag)
{
    // "/dev/ttyUSB1" and "COM3" alike: the last part of the name, letters, digits, "-" and "."
    QString safe = tag.section(QLatin1Char('/'), -1);
    for (QChar& c : safe)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-') && c != QLatin1Char('.'))
            c = QLatin1Char('-');
    FNameTag = safe;
}

QString TLiveRecorder::CandidatePath(const QDate& date, const QString& testName, int number) const
{
    QString name = ProposedFileName(date, testName);
    if (!FNameTag.isEmpty())
        name += QLatin1Char('_') + FNameTag;
    name += LiveFileSuffix();
    if (number > 1)
        name += QLatin1Char('_') + QString::number(number);
    return QDir(FFolder).filePath(name + QStringLiteral(".dat"));
}

// Looks for an unfinished file of the same test. On success it sets the path, sizes and row
// counters as if this run had written the file itself; on failure it leaves them alone.
bool TLiveRecorder::FindContinuable(const QDateTime& start, const QString& testName, int32_t elapsed)
{
    // The name the header gives the test, read back as a reader would.
    TDownloadHeader probe;
    // The name is sent through header and reader once, so whatever they do to it happens to both
    // sides of the comparison.
    probe.TestName = testName;
    const QByteArray probeBytes = MeasurementFileBytes(LiveHeaderLines(probe, start));
    const QString expectedName = ScanRecording(probeBytes).TestName;

    // The two clocks part a little every hour of the test.
    const qint64 tolerance = StartTolerance + qint64(std::ceil(ClockDrift * elapsed));
    // The file name carries the date of the start as reckoned then. With a tolerance of 10
    // seconds, a start at 00:00:05 may have been filed under the day before, so that date is
    // searched too.
    QList<QDate> dates;
    for (qint64 shift : {qint64(0), -tolerance, tolerance}) {
        const QDate d = start.addSecs(shift).date();
        if (!dates.contains(d))
            dates << d;
    }
    for (const QDate& date : dates) {
        // Only the file with the highest unbroken number is examined; the count stops at the first
        // gap.
        int newest = 0;
        while (newest < MaxLiveFilesPerTest && QFileInfo::exists(CandidatePath(date, testName, newest + 1)))
            ++newest;
        if (newest == 0)
            continue;
        const QString path = CandidatePath(date, testName, newest);
        QByteArray bytes;
        QString error;
        if (!FFiles.ReadAll(path, bytes, error))
            continue;
        const TRecordingScan scan = ScanRecording(bytes);
        // Every condition guards against adding rows to another test's file. A last row later than
        // the elapsed time cannot come from this test.
        if (!scan.HasData || scan.Ended || scan.TestName != expectedName || !scan.Start.isValid() ||
            std::abs(scan.Start.secsTo(start)) > tolerance || scan.LastTime > elapsed)
            continue;
        FPath = path;
        FCreated = true;
        FGoodSize = scan.KeepSize; // a torn tail is cut off when the file is opened
        FLastRowTime = scan.LastTime;
        FRowCount = scan.Rows.size();
        if (!scan.Rows.isEmpty()) {
            const TRecordedRow& last = scan.Rows.last();
            FLastWritten.Zeit = last.t; // enough for comparisons with the next reply
        }
        return true;
    }
    return false;
}

// Makes sure that FFile is ready for rows. WriteRow and Finish call it each time, so a file
// dropped after a failure is opened again with the next row.
bool TLiveRecorder::Open()
{
    if (FFile)
        return true;
    QString error;
    std::unique_ptr<TRecordFile> file;
    if (FCreated && FGoodSize > 0 && !QFileInfo::exists(FPath)) {
        // Deleted meanwhile: start it again from the header.
        FCreated = false;
        FGoodSize = -1;
    }
    if (FCreated) {
        file = FFiles.OpenAppend(FPath, error);
        // FGoodSize is -1 as long as the header is not completely in the file. The file is then
        // emptied and the header written again below.
        const qint64 keep = std::max<qint64>(FGoodSize, 0);
        if (file && file->Size() != keep && !file->Truncate(keep, error))
            file.reset();
    } else {
        file = FFiles.Create(FPath, error);
        if (file)
            FCreated = true;
    }
    if (file && FGoodSize < 0) {
        QString folderError;
        // FGoodSize is set only once the header is synced. If that fails the file is emptied, but
        // FCreated stays true, so the next attempt appends to this file instead of creating it
        // again.
        if (file->Write(FHeader, error) && file->Sync(error)) {
            FGoodSize = FHeader.size();
            FRowCount = 0;
            FFiles.SyncFolder(FFolder, folderError); // a failure here leaves the file's own data safe
        } else {
            file->Truncate(0, folderError);
            file.reset();
        }
    }
    if (!file) {
        Fail(error);
        return false;
    }
    // Set only after everything above has succeeded: an open FFile always has its header.
    FFile = std::move(file);
    FLastSync = FClock.MonotonicMs();
    return true;
}

void TLiveRecorder::WriteRow(const TLiveValues& live)
{
    if (!Open()) {
        RowLost(live);
        return; // the row is dropped; the next new second tries again
    }
    const QString line = LiveRowLine(live);
    const QByteArray bytes = LineBytes(line);
    QString error;
    if (!FFile->Write(bytes, error)) {
        Fail(error);
        DropFile();
        RowLost(live);
        return;
    }
    // Moved on only after the whole row was written, so that the end of a half-written one is
    // never taken for good.
    FGoodSize += bytes.size();
    FLastRowTime = live.Zeit;
    FLastWritten = live;
    FPendingWritten = true;
    FUnsynced = true;
    // A row got through, so the next failure is news again and is reported.
    FFailureReported = false;
    emit RowRecorded(FPath, FRowCount++, line);
}

void TLiveRecorder::RowLost(const TLiveValues& live)
{
    // A second's row is tried again with the next reply of that second: counted once.
    if (live.Zeit == FLastLostTime)
        return;
    FLastLostTime = live.Zeit;
    emit RowsLost(++FRowsLost);
}

// Closes the recording in a fixed order: file chosen, last reply written, end line, sync, state
// cleared. FPath and FLastRowTime stay, as the reason may still follow.
void TLiveRecorder::Finish(TTestEndReason reason)
{
    if (!FFileChosen)
        OpenRecording(); // the parameters never came: the rows go into a file all the same
    // The last reply of the test always has its row, also when it came within the second
    // of the row before (then both rows carry the same time).
    if (!FPendingWritten && !SameValues(FPending, FLastWritten))
        WriteRow(FPending);
    bool ended = false;
    if (Open()) {
        QString error;
        QByteArray end = LineBytes(QStringLiteral("ENDE"));
        // The reason joins the end line in one write, so a failure cuts both off together.
        if (reason != TTestEndReason::Unknown)
            end += TestEndLine(reason);
        if (FFile->Write(end, error)) {
            FGoodSize += end.size();
            FUnsynced = true;
            ended = true;
        } else {
            Fail(error);
            DropFile();
        }
    }
    if (FFile)
        Sync();
    FFile.reset();
    FRecording = false;
    FFileChosen = false;
    // Remembered only if the end line is in the file, because the reason has to stand after it.
    FReasonMissing = ended && reason == TTestEndReason::Unknown ? FPath : QString();
    emit RecordingFinished(FPath);
    if (ended && reason != TTestEndReason::Unknown)
        emit EndReasonKept(FPath, TTestEnd{reason, FLastRowTime});
}

void TLiveRecorder::AppendReason(TTestEndReason reason)
{
    // The test ended by the replies before the session said why: the reason follows.
    const QString path = std::exchange(FReasonMissing, QString());
    if (reason == TTestEndReason::Unknown)
        return;
    QString error;
    // Appending after the end line does no harm to later scans: ScanRecording ignores what follows
    // it.
    std::unique_ptr<TRecordFile> file = FFiles.OpenAppend(path, error);
    if (!file || !file->Write(TestEndLine(reason), error) || !file->Sync(error)) {
        Fail(error);
        return;
    }
    emit EndReasonKept(path, TTestEnd{reason, FLastRowTime});
}

// Needs an open file, which the callers check. After a failure the file is let go, and the next
// row goes through Open again.
void TLiveRecorder::Sync()
{
    QString error;
    // Syncing a file that was deleted or moved would succeed without leaving anything at the path.
    if (!FFile->StillAt(FPath)) {
        Fail(QStringLiteral("Datei nicht mehr vorhanden"));
        FFile.reset();
        return;
    }
    if (!FFile->Sync(error)) {
        Fail(error);
        FFile.reset();
        return;
    }
    FUnsynced = false;
    FLastSync = FClock.MonotonicMs();
}

void TLiveRecorder::Fail(const QString& reason)
{
    // One message for a whole series of failures; a written row or a new test allows the next.
    if (FFailureReported)
        return;
    FFailureReported = true;
    emit RecordingFailed(QStringLiteral("Aufzeichnung am PC: Die Messwerte können nicht in die Datei \"%1\" "
                                        "geschrieben werden (%2). Der Test im LT604 läuft weiter.")
                             .arg(QDir::toNativeSeparators(FPath), reason));
}

// FGoodSize is left as it is. If it is 5000 and 20 bytes of a row got through, the file is cut
// back to 5000, here or when Open compares the sizes.
void TLiveRecorder::DropFile()
{
    // Cut a half-written row off at once when possible; otherwise Open() does it.
    QString error;
    if (FFile && FGoodSize >= 0)
        FFile->Truncate(FGoodSize, error);
    FFile.reset();
}
