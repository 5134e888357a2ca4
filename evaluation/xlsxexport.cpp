#include "evaluation/xlsxexport.h"

#include "core/errors.h"
#include "core/fileopen.h"
#include "core/numberformat.h"
#include "core/safefile.h"
#include "core/tables.h"
#include "evaluation/resistance.h"
#include "evaluation/xlsxlibrary.h"
#include "files/chartrows.h"
#include "files/datfile.h"
#include "session/testend.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimeZone>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <limits>
#include <locale.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const char* const ColumnTitles[XlsxRowColumns] = {"Zeit [s]",     "Spannung [V]", "Strom [A]",
                                                  "Leistung [W]", "Ladung [Ah]",  "Energie [Wh]"};

// The local start and, where the comment gives it, the same instant in UTC.
struct TTestStart {
    QDateTime Local; // as the clock of the recording PC showed it, no time zone
    QDateTime Utc;   // invalid without the UTC part
};

TTestStart TestStartOf(const QByteArray& head)
{
    static const QRegularExpression start(
        QStringLiteral("^# [^\\r\\n]*Teststart (\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d)"
                       "(?:, UTC (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d))?"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression daten(QStringLiteral("^[\\x00-\\x20]*[Dd][Aa][Tt][Ee][Nn][\\x00-\\x20]*$"),
                                          QRegularExpression::MultilineOption);
    QString text = QString::fromUtf8(head);
    const auto end = daten.match(text);
    if (end.hasMatch())
        text.truncate(end.capturedStart());
    TTestStart result;
    const auto m = start.match(text);
    if (!m.hasMatch())
        return result;
    result.Local = QDateTime::fromString(m.captured(1), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    result.Local.setTimeSpec(Qt::UTC); // a wall-clock reading, kept free of any zone rule
    if (!m.captured(2).isEmpty())
        result.Utc = QDateTime::fromString(m.captured(2) + QLatin1Char('Z'), Qt::ISODate);
    return result;
}

// The wall-clock time of each row: the start plus the row's seconds, and where this PC's time
// zone is the one the test was recorded in (same offset at the start), a change to or from
// summer time during the test moves the clock as it moved on the wall.
class TRowClock {
public:
    explicit TRowClock(const TTestStart& start) : FStart(SpreadsheetDateTime(start.Local))
    {
        if (!start.Utc.isValid())
            return;
        FStartOffset = start.Utc.secsTo(start.Local);
        FZone = QTimeZone::systemTimeZone();
        FUtcStart = start.Utc.toSecsSinceEpoch();
        FFollowZone = FZone.isValid() && FZone.offsetFromUtc(start.Utc) == FStartOffset;
    }
    double At(qint64 seconds) { return FStart + double(seconds + Shift(seconds)) / 86400.0; }

private:
    qint64 Shift(qint64 seconds)
    {
        if (!FFollowZone)
            return 0;
        const qint64 utc = FUtcStart + seconds;
        if (utc < FFrom || utc >= FUntil) {
            const QDateTime at = QDateTime::fromSecsSinceEpoch(utc, Qt::UTC);
            FShift = FZone.offsetFromUtc(at) - FStartOffset;
            const QTimeZone::OffsetData next = FZone.nextTransition(at);
            FFrom = utc;
            FUntil = next.atUtc.isValid() ? next.atUtc.toSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        }
        return FShift;
    }
    double FStart;
    qint64 FStartOffset = 0;
    QTimeZone FZone;
    qint64 FUtcStart = 0;
    bool FFollowZone = false;
    qint64 FFrom = 0, FUntil = 0, FShift = 0;
};

QString Shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// What stopped the workbook, in German: the system's reason where libxlsxwriter left one.
QString LibraryReason(lxw_error error, int err, const QString& folder)
{
    if (err != 0)
        return GermanFileErrorReason(QString(), err);
    for (const QString& place : {folder, QDir::tempPath()}) {
        struct statvfs s {};
        if (::statvfs(QFile::encodeName(place).constData(), &s) == 0 && s.f_bavail == 0)
            return GermanFileErrorReason(QString(), ENOSPC);
    }
    return QStringLiteral("Die Bibliothek libxlsxwriter meldet: %1.")
        .arg(QString::fromUtf8(XlsxLibrary().lxw_strerror(error)));
}

// The mode a new file gets: what the process's umask leaves of rw-rw-rw-. The umask is read
// from the kernel's status of the process, since umask() can only read it by changing it.
mode_t NewFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = mode_t(value);
            }
    return 0666 & ~mask;
}

// The workbook being made: under a temporary name beside the target, which is removed again
// unless Commit() renamed it over the target.
class TWorkbookFile {
public:
    explicit TWorkbookFile(const QString& target) : FTarget(target), FExisted(QFileInfo::exists(target))
    {
        if (!XlsxLibrary().Loaded())
            Fail(QStringLiteral("Die Bibliothek %1 fehlt (Paket libxlsxwriter4).")
                     .arg(QString::fromLatin1(XlsxLibraryFile)));
        const QFileInfo info(target);
        FFolder = info.absolutePath();
        if (info.isDir())
            Fail(GermanFileErrorReason(QString(), EISDIR));
        FTemporary.setFileTemplate(
            QDir(FFolder).filePath(QStringLiteral(".") + info.fileName() + QStringLiteral(".XXXXXX")));
        errno = 0;
        if (!FTemporary.open()) {
            const int err = errno;
            if (!QFileInfo(FFolder).isDir())
                Fail(GermanFileErrorReason(QString(), ENOENT));
            Fail(GermanFileErrorReason(FTemporary.errorString(), err));
        }
        FTemporary.close();
        FTemporaryName = FTemporary.fileName();
        FScratch = QFile::encodeName(QDir::tempPath());
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE; // each row goes to a scratch file once complete
        options.tmpdir = FScratch.data();
        FBook = XlsxLibrary().workbook_new_opt(QFile::encodeName(FTemporaryName).constData(), &options);
        if (!FBook)
            Fail(GermanFileErrorReason(QString(), ENOMEM));
    }
    ~TWorkbookFile()
    {
        if (FBook)
            XlsxLibrary().lxw_workbook_free(FBook); // after a failure: nothing more is written
        if (!FCommitted)
            QFile::remove(FTemporaryName);
    }
    TWorkbookFile(const TWorkbookFile&) = delete;
    TWorkbookFile& operator=(const TWorkbookFile&) = delete;

    lxw_workbook* Book() const { return FBook; }
    lxw_worksheet* AddSheet(const char* name)
    {
        errno = 0;
        lxw_worksheet* sheet = XlsxLibrary().workbook_add_worksheet(FBook, name);
        if (!sheet)
            Fail(LibraryReason(LXW_ERROR_CREATING_TMPFILE, errno, FFolder));
        return sheet;
    }
    void Check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            Fail(LibraryReason(error, errno, FFolder));
    }
    // A sheet's rows go to a scratch file through the C library's buffer; a failed write there
    // (a full disk) would only show as missing rows in the workbook. Asked now and then while
    // the rows come and once more before the end.
    void CheckScratch(lxw_worksheet* sheet, bool flushRow)
    {
        if (flushRow)
            XlsxLibrary().lxw_worksheet_write_single_row(sheet);
        FILE* scratch = sheet->optimize_tmpfile;
        if (!scratch)
            return;
        errno = 0;
        if (std::fflush(scratch) != 0 || std::ferror(scratch)) {
            const int err = errno != 0 ? errno : ENOSPC;
            Fail(GermanFileErrorReason(QString(), err));
        }
    }

    // Finishes the workbook and puts it in place of the target.
    void Commit()
    {
        errno = 0;
        const lxw_error error = XlsxLibrary().workbook_close(std::exchange(FBook, nullptr));
        if (error != LXW_NO_ERROR)
            Fail(LibraryReason(error, errno, FFolder));
        const QByteArray name = QFile::encodeName(FTemporaryName);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            Fail(GermanFileErrorReason(QString(), errno));
        // A zip archive ends with its central directory's end record ("PK\5\6", 22 bytes
        // without a comment): a workbook cut short by the disk has none.
        char end[22] = {};
        const off_t size = ::lseek(fd, 0, SEEK_END);
        const bool whole = size >= off_t(sizeof end) &&
                           ::pread(fd, end, sizeof end, size - off_t(sizeof end)) == ssize_t(sizeof end) &&
                           end[0] == 'P' && end[1] == 'K' && end[2] == 5 && end[3] == 6;
        int err = 0;
        // The temporary file was made for this process alone (rw-------): the workbook gets the
        // mode of the file it replaces, or that of any new file.
        struct stat old {};
        const mode_t mode =
            ::stat(QFile::encodeName(FTarget).constData(), &old) == 0 ? old.st_mode & 07777 : NewFileMode();
        if (whole && ::fchmod(fd, mode) != 0)
            err = errno;
        if (whole && err == 0 && ::fdatasync(fd) != 0)
            err = errno;
        ::close(fd);
        if (!whole)
            Fail(LibraryReason(LXW_ERROR_ZIP_CLOSE, 0, FFolder));
        if (err != 0)
            Fail(GermanFileErrorReason(QString(), err));
        if (::rename(name.constData(), QFile::encodeName(FTarget).constData()) != 0)
            Fail(GermanFileErrorReason(QString(), errno));
        FCommitted = true;
        const int dir = ::open(QFile::encodeName(FFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            err = ::fsync(dir) != 0 ? errno : 0;
            ::close(dir);
            if (err != 0)
                throw TUserError(QStringLiteral("Die Excel-Mappe \"%1\" wurde geschrieben, ihr Eintrag im Ordner ist "
                                                "aber nicht sicher auf dem Datenträger:\n%2")
                                     .arg(Shown(FTarget), GermanFileErrorReason(QString(), err)));
        }
    }

    [[noreturn]] void Fail(const QString& reason)
    {
        QString text =
            QStringLiteral("Die Excel-Mappe \"%1\" kann nicht geschrieben werden:\n%2").arg(Shown(FTarget), reason);
        if (FExisted)
            text += QStringLiteral("\nDie bisherige Datei dieses Namens bleibt unverändert.");
        throw TUserError(text);
    }

private:
    QString FTarget;
    bool FExisted;
    QString FFolder;
    QTemporaryFile FTemporary;
    QString FTemporaryName;
    QByteArray FScratch;
    lxw_workbook* FBook = nullptr;
    bool FCommitted = false;
};

// The number formats of the workbook.
struct TFormats {
    lxw_format* Title;
    lxw_format* Whole;
    lxw_format* Three;
    lxw_format* One;
    lxw_format* Clock;
    lxw_format* DateTime;
    explicit TFormats(lxw_workbook* book)
    {
        Title = XlsxLibrary().workbook_add_format(book);
        XlsxLibrary().format_set_bold(Title);
        Whole = Numbered(book, "0");
        Three = Numbered(book, "0.000");
        One = Numbered(book, "0.0");
        Clock = Numbered(book, "hh:mm:ss");
        DateTime = Numbered(book, "dd.mm.yyyy hh:mm:ss");
    }
    static lxw_format* Numbered(lxw_workbook* book, const char* code)
    {
        lxw_format* format = XlsxLibrary().workbook_add_format(book);
        XlsxLibrary().format_set_num_format(format, code);
        return format;
    }
};

// The sheet "Test": one line per value, its name (with the unit) and the value.
class TTestSheet {
public:
    TTestSheet(TWorkbookFile& file, lxw_worksheet* sheet, const TFormats& formats)
        : FFile(file), FSheet(sheet), FFormats(formats)
    {
        FFile.Check(XlsxLibrary().worksheet_set_column(FSheet, 0, 0, 36, nullptr));
        FFile.Check(XlsxLibrary().worksheet_set_column(FSheet, 1, 1, 24, nullptr));
        Text("Größe", "Wert", FFormats.Title);
    }
    void Text(const QString& name, const QString& value, lxw_format* format = nullptr)
    {
        Name(name, format);
        FFile.Check(XlsxLibrary().worksheet_write_string(FSheet, FRow, 1, value.toUtf8().constData(), format));
        ++FRow;
    }
    void Number(const QString& name, double value, lxw_format* format)
    {
        Name(name, nullptr);
        FFile.Check(XlsxLibrary().worksheet_write_number(FSheet, FRow, 1, value, format));
        ++FRow;
    }

private:
    void Name(const QString& name, lxw_format* format)
    {
        FFile.Check(XlsxLibrary().worksheet_write_string(FSheet, FRow, 0, name.toUtf8().constData(), format));
    }
    TWorkbookFile& FFile;
    lxw_worksheet* FSheet;
    const TFormats& FFormats;
    lxw_row_t FRow = 0;
};

void WriteTestSheet(TTestSheet& sheet, const TFormats& f, const QString& datPath, const TParam& p,
                    const TStatistics& stats, const TTestStart& start, std::optional<double> innenwiderstand,
                    TTestEndReason endReason)
{
    const QString& mode = p.Testmodus;
    const auto is = [&mode](TTestMode m) { return mode == QLatin1String(TestModes[m].FileText); };
    sheet.Text(QStringLiteral("Messwertdatei"), QFileInfo(datPath).fileName());
    sheet.Text(QStringLiteral("Testname"), p.Testname);
    sheet.Text(QStringLiteral("Batterietyp"), p.Batterietyp);
    sheet.Number(QStringLiteral("Zellen"), p.Zellen, f.Whole);
    if (p.Kapazitaet > 0)
        sheet.Number(QStringLiteral("Nennkapazität [Ah]"), p.Kapazitaet, f.Three);
    sheet.Number(QStringLiteral("Nominalspannung [V]"), p.Nominalspannung, f.Three);
    if (p.Entladespannung > 0)
        sheet.Number(QStringLiteral("Entladeschlussspannung [V]"), p.Entladespannung, f.Three);
    sheet.Text(QStringLiteral("Testmodus"), mode);
    // The set point and the limits that the file's header gives for the mode.
    if (is(ModeConstCurrent)) {
        sheet.Number(QStringLiteral("Entladestrom [A]"), p.Strom, f.Three);
        sheet.Number(QStringLiteral("max. Leistung [W]"), p.MaxLeistung, f.Whole);
    } else if (is(ModeConstPower)) {
        sheet.Number(QStringLiteral("Entladeleistung [W]"), p.Leistung, f.Whole);
        sheet.Number(QStringLiteral("max. Strom [A]"), p.MaxStrom, f.Three);
    } else if (is(ModeConstResistance)) {
        sheet.Number(QStringLiteral("Entladewiderstand [Ω]"), p.Widerstand, f.Whole);
        sheet.Number(QStringLiteral("max. Leistung [W]"), p.MaxLeistung, f.Whole);
        sheet.Number(QStringLiteral("max. Strom [A]"), p.MaxStrom, f.Three);
    } else if (is(ModeLoadTest)) {
        sheet.Number(QStringLiteral("maximaler Laststrom [A]"), p.Strom, f.Three);
        sheet.Number(QStringLiteral("max. Leistung [W]"), p.MaxLeistung, f.Whole);
    }
    if (start.Local.isValid())
        sheet.Number(QStringLiteral("Teststart"), SpreadsheetDateTime(start.Local), f.DateTime);
    sheet.Number(QStringLiteral("Testlaufzeit [s]"), stats.t_Max, f.Whole);
    sheet.Text(QStringLiteral("Testlaufzeit"), FormatStorageTime(stats.t_Max)); // as the result block shows it
    sheet.Number(QStringLiteral("entnommene Kapazität [Ah]"), stats.Ah_Max, f.Three);
    if (p.Kapazitaet > 0)
        sheet.Number(QStringLiteral("Anteil der Nennkapazität [%]"), stats.Ah_Max / p.Kapazitaet * 100, f.One);
    sheet.Number(QStringLiteral("entnommene Energie [Wh]"), stats.Wh_Max, f.Three);
    if (innenwiderstand) {
        sheet.Number(QStringLiteral("Innenwiderstand (DC-Methode) [mΩ]"), *innenwiderstand, f.One);
        if (p.Zellen > 1)
            sheet.Number(QStringLiteral("Innenwiderstand je Zelle [mΩ]"), *innenwiderstand / p.Zellen, f.One);
    }
    if (endReason != TTestEndReason::Unknown)
        sheet.Text(QStringLiteral("Testende"), TestEndText(endReason));
}

// libxlsxwriter writes its numbers with the C library's printf, whose decimal point is the
// one of LC_NUMERIC: in a German locale "4,166", which no spreadsheet reads as a number.
// While a workbook is made, this thread (and only this one) runs in the C locale (the C
// library's own object: nothing to allocate, nothing to load).
class TCNumbers {
public:
    TCNumbers()
        : FC(newlocale(LC_ALL_MASK, "C", locale_t(nullptr))),
          FOld(FC != locale_t(nullptr) ? uselocale(FC) : locale_t(nullptr))
    {
        if (FC == locale_t(nullptr))
            throw TUserError(QStringLiteral("Die Excel-Mappe kann nicht angelegt werden: das Zahlenformat "
                                            "der Sprache \"C\" fehlt."));
    }
    ~TCNumbers()
    {
        uselocale(FOld);
        freelocale(FC);
    }
    TCNumbers(const TCNumbers&) = delete;
    TCNumbers& operator=(const TCNumbers&) = delete;

private:
    locale_t FC;
    locale_t FOld;
};

// Bytes of a file's start that hold its header (the recorder's comment lines come first).
constexpr qint64 HeadBytes = 64 * 1024;
// Rows between two looks at the scratch file.
constexpr qint64 ScratchCheckRows = 8192;

} // namespace

QString XlsxColumnTitle(int column)
{
    return column >= 0 && column < XlsxRowColumns ? QString::fromUtf8(ColumnTitles[column]) : QString();
}

QString XlsxClockColumnTitle()
{
    return QStringLiteral("Uhrzeit");
}

QDateTime TestStartInHeader(const QByteArray& head)
{
    QDateTime local = TestStartOf(head).Local;
    if (local.isValid())
        local.setTimeSpec(Qt::LocalTime);
    return local;
}

double SpreadsheetDateTime(const QDateTime& local)
{
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(local.date())) + double(local.time().msecsSinceStartOfDay()) / 86400000.0;
}

void ExportXlsx(const QString& datPath, const QString& xlsxPath)
{
    CheckWriteTarget(xlsxPath, datPath);
    QFile file;
    OpenMeasurementFile(file, datPath);
    const TTestStart start = TestStartOf(file.read(HeadBytes));
    if (!file.seek(0))
        throw TUserError(QStringLiteral("Die Messwertdatei \"%1\" kann nicht gelesen werden.").arg(Shown(datPath)));
    TDeviceLineReader reader(file, Shown(datPath));
    TParam param;
    ReadFileHeader(reader, param);
    // The internal resistance needs the rows of the test; only a stepped-load test has one,
    // and only its rows are kept.
    const bool loadTest = param.Testmodus == QLatin1String(TestModes[ModeLoadTest].FileText);

    const TCNumbers numbers;
    TWorkbookFile book(xlsxPath);
    const TFormats formats(book.Book());
    lxw_worksheet* rowsSheet = book.AddSheet(XlsxRowsSheet);
    lxw_worksheet* testSheet = book.AddSheet(XlsxTestSheet);
    const bool clock = start.Local.isValid();
    const int columns = XlsxRowColumns + (clock ? 1 : 0);
    book.Check(XlsxLibrary().worksheet_set_column(rowsSheet, 0, XlsxRowColumns - 1, 13, nullptr));
    if (clock)
        book.Check(XlsxLibrary().worksheet_set_column(rowsSheet, XlsxRowColumns, XlsxRowColumns, 10, nullptr));
    XlsxLibrary().worksheet_freeze_panes(rowsSheet, 1, 0);
    for (int c = 0; c < columns; ++c) {
        const QByteArray title = (c < XlsxRowColumns ? XlsxColumnTitle(c) : XlsxClockColumnTitle()).toUtf8();
        book.Check(XlsxLibrary().worksheet_write_string(rowsSheet, 0, lxw_col_t(c), title.constData(), formats.Title));
    }

    // Row by row as the evaluation window reads them (ReadChartRows), straight into the sheet.
    TRowClock rowClock(start);
    TStatistics stats;
    stats.Start();
    TChartRows kept;
    TChartData row;
    int count = 0;
    qint64 written = 0;
    while (ReadDataRow(reader, '\t', "ENDE", row, count)) {
        if (count < 1)
            continue;
        if (written == XlsxMaxRows)
            book.Fail(QStringLiteral("Die Messwertdatei hat mehr als %1 Messwerte; so viele Zeilen fasst "
                                     "eine Tabelle der Mappe nicht. Für so lange Tests bitte die CSV-Tabelle "
                                     "verwenden.")
                          .arg(XlsxMaxRows));
        const TRowValues v = RowValues(row);
        const int32_t t = v.t;
        const double values[5] = {v.U, v.I, v.P, v.C, v.E};
        const auto r = lxw_row_t(written + 1);
        book.Check(XlsxLibrary().worksheet_write_number(rowsSheet, r, 0, t, formats.Whole));
        for (int c = 0; c < 5; ++c)
            book.Check(XlsxLibrary().worksheet_write_number(rowsSheet, r, lxw_col_t(c + 1), values[c], formats.Three));
        if (clock)
            book.Check(
                XlsxLibrary().worksheet_write_number(rowsSheet, r, XlsxRowColumns, rowClock.At(t), formats.Clock));
        stats.Add(t, v.U, v.I, v.C, v.E);
        if (loadTest)
            kept.append(v);
        if (++written % ScratchCheckRows == 0)
            book.CheckScratch(rowsSheet, false);
    }
    // A file without rows gives no workbook: the unfinished one is dropped, an earlier one kept.
    if (written == 0)
        ThrowNoMeasurements(datPath);
    book.CheckScratch(rowsSheet, true);

    std::optional<double> innenwiderstand;
    if (loadTest)
        if (const std::optional<TDcResistance> r = DcResistance(kept, param.Zellen))
            innenwiderstand = r->Pack;
    // Why the test ended, where the file keeps it: a line after "ENDE", at the file's end.
    TTestEndReason endReason = TTestEndReason::Unknown;
    if (file.seek(std::max<qint64>(0, file.size() - 256)))
        endReason = TestEndInFile(file.read(256));

    TTestSheet sheet(book, testSheet, formats);
    WriteTestSheet(sheet, formats, datPath, param, stats, start, innenwiderstand, endReason);
    book.CheckScratch(testSheet, true);
    book.Commit();
}
