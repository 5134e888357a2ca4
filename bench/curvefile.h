#pragma once
// The benchmarks' measurement file: a header as the download writes it, then a start row and
// one row per record at 10 s, a NiMH pack discharged at about 0.5 A.
#include "files/datfile.h"
#include <QByteArray>
#include <QString>
#include <cmath>

inline QByteArray CurveFileText(const QString& testName, int records)
{
    QByteArray text = "# Testparameter\r\nTESTNAME = " + testName.toUtf8() +
                      "\r\nBATTERIETYP = NiMH\r\n"
                      "KAPAZITAET = 20.000Ah\r\nZELLEN = 4\r\nNOMINALSPANNUNG = 4.800V\r\n"
                      "ENTLADESPANNUNG = 4.000V\r\nTESTMODUS = konstanter Strom\r\nSTROM = 0.500A\r\n"
                      "MAX. LEISTUNG = 10W\r\n# Testdaten\r\n# t/s\tU/V\tI/A\tP/W\tC/Ah\tE/Wh\r\nDATEN\r\n";
    long double c = 0, e = 0;
    for (int i = 0; i <= records; ++i) {
        const double x = double(i) / records;
        const unsigned u = unsigned(std::lround(5400 - 500 * x - 900 * std::pow(x, 12)));
        const unsigned a = 500 + unsigned(i % 7);
        if (i > 0) {
            c = (10.0L / 3600) * a / 1000 + c;
            e = (10.0L / 3600) * a * u / 1000000 + e;
        }
        text +=
            DataRowLine(uint32_t(i) * 10, u / 1000.0L, a / 1000.0L, (long double)(u * a) / 1000000, c, e).toLatin1();
        text += "\r\n";
    }
    text += "ENDE\r\n";
    return text;
}
