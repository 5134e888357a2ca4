#include "recording/agreement.h"

#include "device/downloadtext.h"
#include "files/datfile.h"
#include "recording/liverecorder.h"
#include "session/testend.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace {

// Thousandths, as the file's three decimals count them.
int64_t Thousandths(double value)
{
    return std::llround(value * 1000.0);
}

QString Fixed3Text(double value)
{
    const int64_t thousandths = Thousandths(value);
    const int64_t a = thousandths < 0 ? -thousandths : thousandths;
    return QStringLiteral("%1%2.%3")
        .arg(thousandths < 0 ? QStringLiteral("-") : QString())
        .arg(a / 1000)
        .arg(a % 1000, 3, 10, QLatin1Char('0'));
}

struct TStoredRow {
    int64_t t = 0;
    double U = 0, I = 0, P = 0, C = 0, E = 0; // V, A, W, Ah, Wh
};

std::vector<TStoredRow> DownloadRows(const QStringList& lines, int64_t& interval)
{
    TBufferLineReader reader(MeasurementFileBytes(lines).toStdString());
    TParam param;
    ReadFileHeader(reader, param);
    std::vector<TStoredRow> rows;
    TChartData row;
    int count = 0;
    interval = 0;
    while (ReadDataRow(reader, '\t', "ENDE", row, count)) {
        if (count < 6)
            continue;
        TStoredRow r;
        r.t = RowFieldToInt(row.t);
        r.U = RowFieldToFloat(row.U);
        r.I = RowFieldToFloat(row.I);
        r.P = RowFieldToFloat(row.P);
        r.C = RowFieldToFloat(row.C);
        r.E = RowFieldToFloat(row.E);
        rows.push_back(r);
        if (r.t > 0)
            interval = std::gcd(interval, r.t);
    }
    return rows;
}

// Which side of a comparison was carried on from its last row by the rates.
enum class TFrom { Both, Download, Recording };

// One quantity (charge or energy) of the recording against the download.
struct TWorst {
    bool Any = false;
    double Excess = 0; // how far beyond its tolerance, > 0 is a difference
    int64_t t = 0;
    double Recorded = 0, Stored = 0, Allowed = 0;
    TFrom From = TFrom::Both;

    void Take(int64_t at, double recorded, double stored, double allowed, TFrom from)
    {
        const double excess = std::fabs(recorded - stored) - allowed;
        if (Any && excess <= Excess)
            return;
        *this = TWorst{true, excess, at, recorded, stored, allowed, from};
    }
    bool Differs() const { return Any && Excess > 1e-9; }
};

// Every recorded row up to the last stored one against the download's value at its second,
// on the line between the stored rows around it (the sum starts at 0 at 0 s); the rows
// after the last stored one against what the download's end and the recording's own rates
// lead to.
TWorst Compare(const QList<TRecordedRow>& recorded, const std::vector<TStoredRow>& stored, int64_t interval,
               double TRecordedRow::*recordedValue, double TStoredRow::*storedValue, double TStoredRow::*storedRate,
               double TRecordedRow::*recordedRate, double sampleUnit)
{
    // How far the stored rates moved up to each row: a rate that changes between samples
    // puts the sum off by up to its whole change so far over one interval (a staircase whose
    // steps fall just after the samples).
    std::vector<double> spread(stored.size());
    double low = stored.front().*storedRate, high = low;
    for (size_t k = 0; k < stored.size(); ++k) {
        low = std::min(low, stored[k].*storedRate);
        high = std::max(high, stored[k].*storedRate);
        spread[k] = high - low;
    }

    TWorst worst;
    size_t k = 0;
    for (const TRecordedRow& r : recorded) {
        if (r.t <= 0)
            continue;
        while (k < stored.size() && stored[k].t < r.t)
            ++k;
        if (k == stored.size())
            break;
        const TStoredRow& b = stored[k];
        const int64_t ta = k > 0 ? stored[k - 1].t : 0;
        const double va = k > 0 ? stored[k - 1].*storedValue : 0.0;
        if (b.t - ta > interval && r.t != b.t)
            continue; // a gap in the download: nothing known in between
        const double value =
            b.t == ta ? b.*storedValue : va + (b.*storedValue - va) * double(r.t - ta) / double(b.t - ta);
        const double next = k + 1 < stored.size() ? stored[k + 1].*storedRate : b.*storedRate;
        const double now = std::max(std::fabs(b.*storedRate), std::fabs(next));
        worst.Take(r.t, r.*recordedValue, value,
                   AgreementTolerance(spread[k], now, double(r.t), uint32_t(interval), sampleUnit), TFrom::Both);
    }

    // After the last stored row the recording goes on for up to an interval: what it adds
    // there must follow from its own rates, from its last row at or before that row's time.
    const TStoredRow& end = stored.back();
    const TRecordedRow& last = recorded.last();
    const TRecordedRow* beforeTail = nullptr;
    for (const TRecordedRow& r : recorded)
        if (r.t > 0 && r.t <= end.t)
            beforeTail = &r;
    if (beforeTail && beforeTail != &recorded.last()) {
        const TRecordedRow& from = *beforeTail;
        const double start =
            end.*storedValue - (end.*storedRate + from.*recordedRate) / 2 * double(end.t - from.t) / 3600.0;
        double gained = 0, most = std::max(std::fabs(end.*storedRate), std::fabs(from.*recordedRate));
        const TRecordedRow* previous = &from;
        for (const TRecordedRow* r = &from + 1; r <= &recorded.last(); ++r) {
            most = std::max(most, std::fabs(r->*recordedRate));
            gained += (previous->*recordedRate + r->*recordedRate) / 2 * double(r->t - previous->t) / 3600.0;
            previous = r;
        }
        worst.Take(last.t, last.*recordedValue, start + gained,
                   AgreementTolerance(spread.back(), most, double(last.t), uint32_t(interval), sampleUnit),
                   TFrom::Download);
    }
    // The download may end up to an interval after the recording's last poll: its last row
    // must follow from that poll and the rates between.
    if (last.t > 0 && end.t > last.t && end.t - last.t <= interval) {
        const double most = std::max(std::fabs(end.*storedRate), std::fabs(last.*recordedRate));
        const double expected =
            last.*recordedValue + (end.*storedRate + last.*recordedRate) / 2 * double(end.t - last.t) / 3600.0;
        worst.Take(end.t, expected, end.*storedValue,
                   AgreementTolerance(spread.back(), most, double(end.t), uint32_t(interval), sampleUnit),
                   TFrom::Recording);
    }
    return worst;
}

QString Difference(const QString& what, const QString& unit, const TWorst& w)
{
    const QString pc = Fixed3Text(w.Recorded) + QLatin1Char(' ') + unit;
    const QString lt = Fixed3Text(w.Stored) + QLatin1Char(' ') + unit;
    QString values;
    switch (w.From) {
    case TFrom::Both:
        values = QStringLiteral("%1 am PC, %2 im LT604 nach %3 s").arg(pc, lt).arg(w.t);
        break;
    case TFrom::Download:
        values = QStringLiteral("%1 am PC nach %3 s, nach dem Speicher des LT604 erwartet %2").arg(pc, lt).arg(w.t);
        break;
    case TFrom::Recording:
        values = QStringLiteral("%2 im LT604 nach %3 s, nach der Aufzeichnung am PC erwartet %1").arg(pc, lt).arg(w.t);
        break;
    }
    return QStringLiteral("%1 %2 (Unterschied %3 %4, erlaubt %5 %4)")
        .arg(what, values, Fixed3Text(std::fabs(w.Recorded - w.Stored)), unit, Fixed3Text(w.Allowed));
}

} // namespace

double AgreementTolerance(double spread, double now, double seconds, uint32_t interval, double sampleUnit)
{
    constexpr double Unit = 0.001; // one mAh (mWh) of the counter, one thousandth of a text
    const double sampling = std::fabs(spread) * interval / 3600.0;
    const double samples = std::fabs(sampleUnit) * std::max(seconds, 0.0) / 3600.0;
    const double wholeSecond = std::fabs(now) / 3600.0;
    const double rounding = Unit / 2 + Unit / 2 + Unit / 2;
    return sampling + samples + wholeSecond + rounding;
}

TAgreement CheckAgreement(const QByteArray& recorded, const QStringList& download, uint32_t interval)
{
    TAgreement result;
    const TRecordingScan scan = ScanRecording(recorded);
    if (scan.Rows.isEmpty()) {
        result.Message = QStringLiteral("Die Aufzeichnung am PC enthält keine Messwerte.");
        return result;
    }
    int64_t rowInterval = 0;
    const std::vector<TStoredRow> stored = DownloadRows(download, rowInterval);
    if (stored.empty()) {
        result.Message = QStringLiteral("Der Download enthält keine Messwerte.");
        return result;
    }
    const TRecordedRow& last = scan.Rows.last();
    const int64_t allowed = interval > 0 ? int64_t(interval) : std::max<int64_t>(rowInterval, 1);
    const int64_t dt = int64_t(last.t) - stored.back().t;

    QStringList differences;
    if (std::llabs(dt) > allowed)
        differences << QStringLiteral("Testdauer %1 s am PC, %2 s im LT604 (Unterschied %3 s, erlaubt %4 s)")
                           .arg(last.t)
                           .arg(stored.back().t)
                           .arg(std::llabs(dt))
                           .arg(allowed);
    double highU = 0, highI = 0;
    for (const TStoredRow& r : stored) {
        highU = std::max(highU, std::fabs(r.U));
        highI = std::max(highI, std::fabs(r.I));
    }
    constexpr double Unit = 0.001; // a stored sample's mV and mA
    const TWorst charge =
        Compare(scan.Rows, stored, allowed, &TRecordedRow::C, &TStoredRow::C, &TStoredRow::I, &TRecordedRow::I, Unit);
    const TWorst energy = Compare(scan.Rows, stored, allowed, &TRecordedRow::E, &TStoredRow::E, &TStoredRow::P,
                                  &TRecordedRow::P, Unit * (highU + highI));
    if (charge.Differs())
        differences << Difference(QStringLiteral("Ladung"), QStringLiteral("Ah"), charge);
    if (energy.Differs())
        differences << Difference(QStringLiteral("Energie"), QStringLiteral("Wh"), energy);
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
