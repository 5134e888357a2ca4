#pragma once
// Runs the simulated tester (lt604-sim) as a child process for end-to-end tests: its link
// lives in a private temporary folder, stdout is collected line by line, and every wait
// waits for a line (with the event loop running) instead of sleeping.
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

class TSimProcess {
public:
    explicit TSimProcess(const QStringList& extraArgs = {}); // link path inside its own QTemporaryDir
    ~TSimProcess();                                          // sends quit, waits, kills if needed
    bool start(int timeoutMs = 15000);                       // launches LT604_SIM_PATH, waits for the LINK line
    QString linkPath() const;
    void command(const QString& line); // writes a control line
    // Sends a command and waits (processing events) for the first stdout line starting with `prefix`.
    QString query(const QString& line, const QString& prefix, int timeoutMs = 9000);
    QStringList storeRecords(int* interval = nullptr);      // runs `store`, returns "U I" lines
    QStringList received();                                 // all "RX ..." lines so far (hex text)
    bool waitForLine(const QString& prefix, int timeoutMs); // any new stdout line with that prefix

    // Every stdout line so far.
    QStringList lines();
    // The pty device named by the last LINK line.
    QString deviceName() const { return FDevice; }

private:
    void collect();
    // Index of the first line at or after `from` that starts with `prefix`, waiting up to
    // `timeoutMs` for it; -1 when none came.
    int waitFrom(int from, const QString& prefix, int timeoutMs);

    QStringList FArgs;
    QTemporaryDir FDir;
    QProcess FProcess;
    QByteArray FPartial;
    QStringList FLines;
    int FMark = 0; // first line that waitForLine has not looked at
    QString FDevice;
};
