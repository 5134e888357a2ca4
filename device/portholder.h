#pragma once
// Who holds a serial device that cannot be opened. Programs that use a serial port say so in
// a lock file "LCK..<name>" with their process id (QSerialPort does, as do minicom and the
// like); a program that keeps the device to itself without one (TIOCEXCL) shows up among the
// open files of its process. Read only after a failed open, never on the wire's path.
#include <QString>
#include <QStringList>
#include <optional>

struct TPortHolder {
    qint64 Pid = 0;
    QString Program; // the process's name as the system keeps it ("lt604", "minicom"); may be empty
};

// The folders where serial-port lock files are kept, in the order programs look for them.
QStringList PortLockFolders();

// The living process that holds `device` (a path, possibly a link to the device): the one
// its lock file names, else one with the device among its open files (only processes whose
// files this user may see), which may be this program itself. Nothing when neither tells.
std::optional<TPortHolder> FindPortHolder(const QString& device, const QStringList& lockFolders = PortLockFolders(),
                                          const QString& procFolder = QStringLiteral("/proc"));

// The names a lock file for `device` has: the device's name ("LCK..ttyUSB0") and its whole
// path with "_" for "/" ("LCK.._dev_ttyUSB0"), for the path as given and the device it leads to.
QStringList PortLockNames(const QString& device);
