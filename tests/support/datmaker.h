#pragma once
// Measurement files made up for tests and benchmarks: a header as the program writes it and
// a discharge at constant current whose charge ends at the capacity asked for.
#include "files/datfile.h"

#include <QByteArray>
#include <QString>
#include <cmath>

struct TDatRecipe {
    QString Name = QStringLiteral("Zelle");
    QString Typ = QStringLiteral("LiIon");
    double NominalAh = 2.5;
    int Zellen = 1;
    double CapacityAh = 2.4; // charge at the last row
    int Rows = 60;
    double Strom = 1.0;
    QString Modus = QStringLiteral("konstanter Strom");
    double ResistanceMilliohm = 0; // Belastungstest: the voltage steps with the current
    QString Start;                 // "dd.MM.yyyy HH:mm:ss" for the recorder's start comment
};

inline QByteArray MakeDat(const TDatRecipe& s)
{
    QByteArray t;
    auto line = [&t](const QString& l) { t += l.toUtf8() + "\r\n"; };
    line(QStringLiteral("# Testparameter"));
    line(QStringLiteral("TESTNAME = ") + s.Name);
    line(QStringLiteral("BATTERIETYP = ") + s.Typ);
    line(QStringLiteral("KAPAZITAET = %1Ah").arg(s.NominalAh, 0, 'f', 3));
    line(QStringLiteral("ZELLEN = %1").arg(s.Zellen));
    line(QStringLiteral("NOMINALSPANNUNG = %1V").arg(3.6 * s.Zellen, 0, 'f', 3));
    line(QStringLiteral("ENTLADESPANNUNG = %1V").arg(2.8 * s.Zellen, 0, 'f', 3));
    line(QStringLiteral("TESTMODUS = ") + s.Modus);
    line(QStringLiteral("STROM = %1A").arg(s.Strom, 0, 'f', 3));
    if (!s.Start.isEmpty())
        line(QStringLiteral("# Aufzeichnung am PC, Teststart ") + s.Start);
    line(QStringLiteral("# Testdaten"));
    line(QStringLiteral("DATEN"));
    const int n = std::max(2, s.Rows);
    for (int i = 0; i < n; ++i) {
        const double f = double(i) / (n - 1);
        double I = s.Strom;
        if (s.ResistanceMilliohm > 0 && (i / 5) % 2 == 1)
            I = s.Strom * 2; // steps of five rows, as a stepped-load test stores them
        // A stepped-load test keeps its open-circuit voltage, so that every step shows the
        // resistance alone.
        const double open = s.ResistanceMilliohm > 0 ? 3.9 : 4.1 - 1.1 * f;
        const double U = (open - I * s.ResistanceMilliohm / 1000) * s.Zellen;
        const double C = s.CapacityAh * f;
        t += QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\r\n")
                 .arg(i * 10)
                 .arg(U, 0, 'f', 3)
                 .arg(I, 0, 'f', 3)
                 .arg(U * I, 0, 'f', 3)
                 .arg(C, 0, 'f', 3)
                 .arg(C * 3.6 * s.Zellen, 0, 'f', 3)
                 .toUtf8();
    }
    t += "ENDE\r\n";
    return t;
}

// A constant-current discharge as the download writes it: `cells` LiIon cells of 10 Ah from
// 4.2 to 3.0 V each, `records` records `interval` seconds apart, emptying 10 Ah.
inline QByteArray MakeDischargeDat(const QString& testName, int cells, int records, int interval)
{
    QByteArray text = "# Testparameter\r\nTESTNAME = " + testName.toUtf8() +
                      "\r\nBATTERIETYP = LiIon\r\nKAPAZITAET = 10.000Ah\r\nZELLEN = " + QByteArray::number(cells) +
                      "\r\nNOMINALSPANNUNG = " + QByteArray::number(3.7 * cells, 'f', 3) +
                      "V\r\nENTLADESPANNUNG = " + QByteArray::number(3.0 * cells, 'f', 3) +
                      "V\r\nTESTMODUS = konstanter Strom\r\nSTROM = 1.000A\r\nMAX. LEISTUNG = 100W\r\n"
                      "# Testdaten\r\nDATEN\r\n";
    const double current = 10.0 * 3600 / (double(records) * interval);
    for (int i = 0; i <= records; ++i) {
        const double x = double(i) / records;
        const double u = cells * (4.2 - 0.9 * x - 0.3 * std::pow(x, 8));
        const double c = current * i * interval / 3600;
        text += DataRowLine(uint32_t(i) * uint32_t(interval), u, current, u * current, c, c * 3.7 * cells).toLatin1();
        text += "\r\n";
    }
    text += "ENDE\r\n";
    return text;
}
