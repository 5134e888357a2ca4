#include "files/csvexport.h"

#include "core/errors.h"
#include "core/fileopen.h"
#include "core/safefile.h"
#include "files/chartrows.h"
#include "files/datfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <array>
#include <cerrno>
#include <charconv>
#include <sys/resource.h>

namespace {

// A number with three decimals where that keeps its value (the file's own form), otherwise
// with as many decimals as it needs; never with an exponent.
void AppendNumber(QByteArray& out, double value, char point)
{
    char buffer[400];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    double back = 0;
    std::from_chars(buffer, result.ptr, back);
    if (back != value)
        result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    for (char* p = buffer; p != result.ptr; ++p)
        out += *p == '.' ? point : *p;
}

QString NativeName(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The file layer reports the system's text for the failure; the usual causes get German words.
QString GermanReason(const QString& systemText)
{
    static const struct {
        int Code;
        const char* Text;
    } known[] = {
        {ENOSPC, "kein Platz mehr auf dem Datenträger"},
        {EDQUOT, "das Speicherkontingent ist erschöpft"},
        {EFBIG, "die Datei wird zu groß"},
        {EROFS, "der Datenträger ist schreibgeschützt"},
        {EACCES, "keine Schreibrechte"},
        {EPERM, "keine Schreibrechte"},
        {EIO, "Ein-/Ausgabefehler des Datenträgers"},
    };
    for (const auto& k : known)
        if (systemText == qt_error_string(k.Code))
            return QString::fromUtf8(k.Text);
    return systemText;
}

// A write that stopped short carries no system text; the usual causes are looked up.
QString ShortWriteReason(const QString& csvPath, qint64 size)
{
    const QStorageInfo storage(QFileInfo(csvPath).absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < size)
        return QStringLiteral("kein Platz mehr auf dem Datenträger");
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(size) > limit.rlim_cur)
        return QStringLiteral("die Datei wird zu groß");
    return QStringLiteral("die Daten wurden nicht vollständig geschrieben");
}

QString WriteErrorText(const QString& csvPath, const QString& systemText, qint64 size = 0)
{
    QString reason = GermanReason(systemText);
    if (reason.isEmpty() || reason == qt_error_string(0) || reason == QLatin1String("Unknown error"))
        reason = ShortWriteReason(csvPath, size);
    return QStringLiteral("Die CSV-Datei \"%1\" kann nicht geschrieben werden (%2).").arg(NativeName(csvPath), reason);
}

// The reason of a failed open, in German where the cause is known.
QString OpenFailureReason(const QString& csvPath, const QSaveFile& file)
{
    const QFileInfo info(csvPath);
    const QFileInfo folder(info.absolutePath());
    if (info.isDir())
        return QStringLiteral("das ist ein Ordner");
    if (!folder.exists())
        return QStringLiteral("der Ordner \"%1\" existiert nicht").arg(NativeName(folder.filePath()));
    if (!folder.isWritable())
        return QStringLiteral("keine Schreibrechte im Ordner \"%1\"").arg(NativeName(folder.filePath()));
    if (info.exists() && !info.isWritable())
        return QStringLiteral("die Datei ist schreibgeschützt");
    return file.errorString();
}

} // namespace

namespace {

// Separator and decimal point of a style.
struct TCsvForm {
    char Separator;
    char Point;
    explicit TCsvForm(TCsvStyle style)
        : Separator(style == TCsvStyle::German ? ';' : ','), Point(style == TCsvStyle::German ? ',' : '.')
    {
    }
};

void AppendHeader(QByteArray& out, const TCsvForm& form)
{
    bool first = true;
    for (const char* title : {"t/s", "U/V", "I/A", "P/W", "C/Ah", "E/Wh"}) {
        if (!first)
            out += form.Separator;
        out += title;
        first = false;
    }
    out += "\r\n";
}

void AppendRow(QByteArray& out, const TCsvForm& form, qint64 t, const std::array<double, 5>& values)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, t).ptr;
    out.append(buffer, end - buffer);
    for (double value : values) {
        out += form.Separator;
        AppendNumber(out, value, form.Point);
    }
    out += "\r\n";
}

// The CSV file being written: opened at once, filled block by block, committed at the end.
// A failure at any step leaves an earlier file of that name as it was.
class TCsvFile {
public:
    explicit TCsvFile(const QString& csvPath) : FPath(csvPath), FFile(csvPath)
    {
        if (!FFile.open(QIODevice::WriteOnly))
            throw TUserError(WriteErrorText(FPath, OpenFailureReason(FPath, FFile)));
    }
    void Write(const QByteArray& bytes)
    {
        FSize += bytes.size();
        if (FFile.write(bytes) != bytes.size())
            Fail(FFile.errorString());
    }
    void Commit()
    {
        // commit() alone can report success although the buffered data never reached the
        // disk: check the flush and the error state first.
        if (!FFile.flush() || FFile.error() != QFileDevice::NoError)
            Fail(FFile.errorString());
        if (!FFile.commit())
            throw TUserError(WriteErrorText(FPath, FFile.errorString(), FSize));
    }

private:
    [[noreturn]] void Fail(const QString& reason)
    {
        FFile.cancelWriting();
        throw TUserError(WriteErrorText(FPath, reason, FSize));
    }
    QString FPath;
    QSaveFile FFile;
    qint64 FSize = 0;
};

// Bytes gathered before they go to the file: large enough that writing costs little, small
// enough that a file of any length needs no more memory than this.
constexpr qsizetype CsvBlockSize = qsizetype(1) << 18;

} // namespace

QByteArray CsvText(const TChartRows& rows, TCsvStyle style)
{
    const TCsvForm form(style);
    QByteArray out;
    out.reserve(64 + rows.size() * 48);
    AppendHeader(out, form);
    for (qsizetype i = 0; i < rows.size(); ++i)
        AppendRow(out, form, qint64(rows.t[i]), {rows.U[i], rows.I[i], rows.P[i], rows.C[i], rows.E[i]});
    return out;
}

void WriteCsv(const TChartRows& rows, const QString& csvPath, TCsvStyle style)
{
    CheckWriteTarget(csvPath);
    const QByteArray text = CsvText(rows, style);
    TCsvFile file(csvPath);
    file.Write(text);
    file.Commit();
}

void ExportCsv(const QString& datPath, const QString& csvPath, TCsvStyle style)
{
    CheckWriteTarget(csvPath, datPath);
    const QString name = NativeName(datPath);
    QFile file;
    OpenMeasurementFile(file, datPath);
    TDeviceLineReader reader(file, name);
    TParam param;
    ReadFileHeader(reader, param);

    // Row by row as the evaluation window reads them (ReadChartRows), straight into the
    // file: the rows are never all in memory at once.
    const TCsvForm form(style);
    TCsvFile csv(csvPath);
    QByteArray block;
    block.reserve(CsvBlockSize + 4096);
    AppendHeader(block, form);
    TChartData row;
    int count = 0;
    qint64 written = 0;
    while (ReadDataRow(reader, '\t', "ENDE", row, count)) {
        if (count < 1)
            continue;
        ++written;
        const TRowValues v = RowValues(row);
        AppendRow(block, form, v.t, {v.U, v.I, v.P, v.C, v.E});
        if (block.size() >= CsvBlockSize) {
            csv.Write(block);
            block.resize(0);
        }
    }
    // A file without rows gives no table: the unfinished file is dropped, an earlier one kept.
    if (written == 0)
        ThrowNoMeasurements(datPath);
    csv.Write(block);
    csv.Commit();
}
