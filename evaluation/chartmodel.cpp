#include "evaluation/chartmodel.h"

#include "core/fileopen.h"
#include "evaluation/resistance.h"
#include "evaluation/resulttext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <iterator>

namespace {

const QString ModeLoadTest = QStringLiteral("Belastungstest");

// The internal resistance of a stepped-load test (the two-step DC method), pack milliohms.
std::optional<double> LoadTestResistance(const TParam& param, const TChartRows& rows)
{
    if (param.Testmodus != ModeLoadTest)
        return std::nullopt;
    const std::optional<TDcResistance> r = DcResistance(rows, param.Zellen);
    return r ? std::optional<double>(r->Pack) : std::nullopt;
}

// Why the test ended, where the file keeps it: a line after "ENDE", at the file's end.
TTestEndReason EndReasonOfFile(const QString& fileName)
{
    QFile tail(fileName);
    if (QFileInfo(fileName).isFile() && tail.open(QIODevice::ReadOnly) &&
        tail.seek(std::max<qint64>(0, tail.size() - 256)))
        return TestEndInFile(tail.read(256));
    return TTestEndReason::Unknown;
}

} // namespace

void TChartFile::Analyse()
{
    SortedT = IsAscending(Rows.t);
    SortedC = IsAscending(Rows.C);
    SortedE = IsAscending(Rows.E);
    Resistance = InternalResistance(Rows);
    Innenwiderstand = LoadTestResistance(Param, Rows);
}

bool TChartFile::AppendRow(std::string_view line)
{
    const qsizetype before = Rows.size();
    if (!AppendChartRow(line, Rows, Stats))
        return false;
    if (before > 0) {
        SortedT = SortedT && Rows.t[before] >= Rows.t[before - 1];
        SortedC = SortedC && Rows.C[before] >= Rows.C[before - 1];
        SortedE = SortedE && Rows.E[before] >= Rows.E[before - 1];
    }
    AppendResistance(Rows, Resistance);
    Innenwiderstand = LoadTestResistance(Param, Rows);
    return true;
}

TChartFile ReadChartFile(const QString& fileName, const TParam& start, bool needRows)
{
    TChartFile f;
    {
        QFile file;
        OpenMeasurementFile(file, fileName);
        TDeviceLineReader reader(file, QDir::toNativeSeparators(fileName));
        f.Param = start;
        ReadFileHeader(reader, f.Param);
        ReadChartRows(reader, f.Rows, f.Stats);
    }
    // A file the user chose must hold rows; a running test's file may not have any yet.
    if (needRows && f.Rows.size() == 0)
        ThrowNoMeasurements(fileName);
    f.Path = fileName;
    f.Analyse();
    f.EndReason = EndReasonOfFile(fileName);
    return f;
}

// ---------------------------------------------------------------------------------------

TChartModel::TChartModel()
{
    FFiles.push_back(std::make_unique<TChartFile>());
    Rename();
}

const TChartFile* TChartModel::Compared(int index) const
{
    return index >= 0 && index < CompareCount() ? FFiles[size_t(index) + 1].get() : nullptr;
}

TParam TChartModel::HeaderStart() const
{
    TParam param = Loaded().Param;
    param.Kapazitaet = 0;
    param.Entladespannung = 0;
    return param;
}

void TChartModel::SetLoaded(TChartFile file)
{
    file.Colour = LoadedFileColour;
    *FFiles.front() = std::move(file);
    Rename();
}

void TChartModel::AddCompare(TChartFile file)
{
    file.Colour = CompareColours[size_t(FNextColour++) % std::size(CompareColours)];
    FFiles.push_back(std::make_unique<TChartFile>(std::move(file)));
    Rename();
}

bool TChartModel::RemoveCompare(int index)
{
    if (index < 0 || index >= CompareCount())
        return false;
    FFiles.erase(FFiles.begin() + index + 1);
    // With the last compared file gone, the next comparison starts at the first colour again.
    if (CompareCount() == 0)
        FNextColour = 0;
    Rename();
    return true;
}

void TChartModel::ClearCompare()
{
    while (CompareCount() > 0)
        RemoveCompare(CompareCount() - 1);
}

bool TChartModel::AppendRow(std::string_view line)
{
    return FFiles.front()->AppendRow(line);
}

bool TChartModel::SetEndReason(const QString& file, TTestEndReason reason)
{
    const QString& loaded = Loaded().Path;
    if (loaded.isEmpty() || !QFileInfo(file).exists() || QFileInfo(file) != QFileInfo(loaded))
        return false;
    FFiles.front()->EndReason = reason;
    return true;
}

void TChartModel::Rename()
{
    QStringList tests, paths;
    for (const auto& f : FFiles) {
        tests << f->Param.Testname;
        paths << f->Path;
    }
    const QStringList names = DistinctNames(tests, paths);
    for (size_t i = 0; i < FFiles.size(); ++i)
        FFiles[i]->Name = names.value(qsizetype(i));
}

QStringList TChartModel::TitleLines() const
{
    if (!HasFile())
        return DesignTitleLines();
    const TChartFile& f = Loaded();
    QStringList lines = ::TitleLines(f.Param, f.Stats);
    // A compared file of the same test name: the title says which file is the loaded one.
    if (!lines.isEmpty() && !f.Param.Testname.isEmpty() && f.Name != f.Param.Testname.left(60))
        lines[0] = f.Name;
    return lines;
}

QStringList TChartModel::ResultLines() const
{
    const TChartFile& f = Loaded();
    return ResultBlockLines(f.Param, f.Stats, f.Innenwiderstand, f.EndReason);
}

TStatistics TChartModel::ShownStatistics(bool normalised) const
{
    const TChartFile& first = Loaded();
    TStatistics stats = normalised ? ScaledStatistics(first.Rows, NormScale(first.Param, true)) : first.Stats;
    for (int i = 0; i < CompareCount(); ++i) {
        const TChartFile& f = *Compared(i);
        stats.Merge(normalised ? ScaledStatistics(f.Rows, NormScale(f.Param, true)) : f.Stats);
    }
    return stats;
}
