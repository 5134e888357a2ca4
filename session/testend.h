#pragma once
// Why a test ended. The session works it out from what the tester reports and says it once,
// with TTesterSession::TestEnded; the main window, the recorder and the chart only show it.
#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <cstdint>

enum class TTestEndReason : int {
    Unknown = 0,   // not known (a file from before reasons were kept, or none stored)
    EndVoltage,    // the voltage reached the end-of-discharge voltage
    MaxDuration,   // the elapsed time reached the maximum test duration
    StoppedFromPc, // "Stopp" in this program
    EndedAtTester, // the tester ended it for a reason the values do not explain (its stop button)
    ContactLost,   // the tester stopped answering while the test ran; the test goes on there
};

struct TTestEnd {
    TTestEndReason Reason = TTestEndReason::Unknown;
    int32_t ElapsedSeconds = 0; // the last elapsed time seen while the test ran
};

// The German sentence for a reason, as the status bar, the result block and files show it.
QString TestEndText(TTestEndReason reason);
// The short key a file keeps for a reason ("SPANNUNG", "DAUER", "PC", "TESTER", "VERBINDUNG"),
// and back; an unknown key gives Unknown.
QString TestEndKey(TTestEndReason reason);
TTestEndReason TestEndFromKey(const QString& key);

// In a measurement file the reason follows the line "ENDE" as one comment line,
// "# TESTENDE = SPANNUNG" CR LF, where every reader of the rows has stopped already.
QByteArray TestEndLine(TTestEndReason reason);
// The reason a file's text keeps after its "ENDE", Unknown without one.
TTestEndReason TestEndInFile(const QByteArray& text);

Q_DECLARE_METATYPE(TTestEnd);
