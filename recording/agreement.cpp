#include "recording/agreement.h"

#include "device/downloadtext.h"
#include "files/datfile.h"
#include "recording/liverecorder.h"
#include "session/testend.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <numeric>

namespace {

// Thousandths, as the file's three decimals count them.
int64_t Thousandths(double value)
{
    return std::llround(value * 1000.0);
}

QString Fixed3Text(int64_t thousandths)
{
    const int64_t a = thousandths < 0 ? -thousandths : thousandths;
    return QStringLiteral("%1%2.%3")
        .arg(thousandths < 0 ? QStringLiteral("-") : QString())
        .arg(a / 1000)
        .arg(a % 1000, 3, 10, QLatin1Char('0'));
}

struct TEnd {
    bool Any = false;
    int64_t t = 0;
    int64_t C = 0; // mAh
    int64_t E = 0; // mWh
    int64_t Interval = 0;
};

TEnd DownloadEnd(const QStringList& lines)
{
    TBufferLineReader reader(MeasurementFileBytes(lines).toStdString());
    TParam param;
    ReadFileHeader(reader, param);
    TEnd end;
    TChartData row;
    int count = 0;
    while (ReadDataRow(reader, '\t', "ENDE", row, count)) {
        if (count < 6)
            continue;
        end.Any = true;
        end.t = RowFieldToInt(row.t);
        end.C = Thousandths(RowFieldToFloat(row.C));
        end.E = Thousandths(RowFieldToFloat(row.E));
        if (end.t > 0)
            end.Interval = std::gcd(end.Interval, end.t);
    }
    return end;
}

} // namespace

TAgreement CheckAgreement(const QByteArray& recorded, const QStringList& download, uint32_t interval)
{
    TAgreement result;
    const TRecordingScan scan = ScanRecording(recorded);
    if (scan.Rows.isEmpty()) {
        result.Message = QStringLiteral("Die Aufzeichnung am PC enthält keine Messwerte.");
        return result;
    }
    const TEnd stored = DownloadEnd(download);
    if (!stored.Any) {
        result.Message = QStringLiteral("Der Download enthält keine Messwerte.");
        return result;
    }
    const TRecordedRow& last = scan.Rows.last();
    const int64_t allowed = interval > 0 ? int64_t(interval) : stored.Interval;
    const int64_t dt = int64_t(last.t) - stored.t;
    const int64_t dC = Thousandths(last.C) - stored.C;
    const int64_t dE = Thousandths(last.E) - stored.E;

    QStringList differences;
    if (std::llabs(dt) > allowed)
        differences << QStringLiteral("Testdauer %1 s am PC, %2 s im LT604 (Unterschied %3 s, erlaubt %4 s)")
                           .arg(last.t)
                           .arg(stored.t)
                           .arg(std::llabs(dt))
                           .arg(allowed);
    if (std::llabs(dC) > 1)
        differences << QStringLiteral("Ladung %1 Ah am PC, %2 Ah im LT604 (Unterschied %3 Ah)")
                           .arg(Fixed3Text(Thousandths(last.C)), Fixed3Text(stored.C), Fixed3Text(std::llabs(dC)));
    if (std::llabs(dE) > 1)
        differences << QStringLiteral("Energie %1 Wh am PC, %2 Wh im LT604 (Unterschied %3 Wh)")
                           .arg(Fixed3Text(Thousandths(last.E)), Fixed3Text(stored.E), Fixed3Text(std::llabs(dE)));
    result.Agrees = differences.isEmpty();
    result.Message = result.Agrees ? QStringLiteral("Die Aufzeichnung am PC stimmt mit dem Speicher des LT604 überein.")
                                   : QStringLiteral("Die Aufzeichnung am PC weicht vom Speicher des LT604 ab: ") +
                                         differences.join(QStringLiteral("; ")) + QLatin1Char('.');
    const TTestEndReason reason = TestEndInFile(recorded);
    if (reason != TTestEndReason::Unknown)
        result.Message += QStringLiteral(" Testende: ") + TestEndText(reason) + QLatin1Char('.');
    return result;
}

TAgreement CheckAgreementWithFile(const QString& recordedFile, const QStringList& download, uint32_t interval)
{
    QFile file(recordedFile);
    if (!file.open(QIODevice::ReadOnly)) {
        TAgreement result;
        result.Message = QStringLiteral("Die Aufzeichnung \"%1\" kann nicht gelesen werden: %2")
                             .arg(QDir::toNativeSeparators(recordedFile), file.errorString());
        return result;
    }
    return CheckAgreement(file.readAll(), download, interval);
}
