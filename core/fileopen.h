#pragma once
// Opening a file for reading without ever waiting on it. A name can stand for a FIFO, a
// device such as /dev/zero or a socket: opening a FIFO blocks until someone writes, and a
// device can be read forever. Every reader of the program (measurement files, LT604.ini)
// opens through here: only regular files are read, and only up to a size that no real file
// of that kind reaches.
#include <QString>
#include <QtGlobal>

class QFile;

// The largest measurement file read: far beyond what the tester stores or a day-long
// recording writes (some megabytes), and small enough to hold its rows in memory.
inline constexpr qint64 MaxMeasurementFileBytes = qint64(1) << 30;
// The largest settings file read: LT604.ini holds a few dozen short keys.
inline constexpr qint64 MaxSettingsFileBytes = qint64(1) << 20;

enum class TOpenResult { Opened, Missing, Folder, NotRegular, TooLarge, NoPermission, Failed };

// Opens `path` read-only into `file` when it is a regular file (after following links) of at
// most `maxBytes`. The open itself never blocks (O_NONBLOCK, then the type is checked on the
// open descriptor, so a name swapped in between changes nothing). `err` gets the errno of a
// failed open.
TOpenResult OpenRegularFile(QFile& file, const QString& path, qint64 maxBytes, int* err = nullptr);

// The German reason for a result other than Opened, for a file of the kind `what`
// ("Messwertdatei", "Einstellungsdatei"); names the file.
QString OpenFailureText(TOpenResult result, const QString& path, const QString& what, qint64 maxBytes, int err = 0);

// Opens a measurement file for reading or throws TUserError with the German reason.
void OpenMeasurementFile(QFile& file, const QString& path);

// Thrown by readers and exports when a file holds no measurement row at all (empty, binary,
// another encoding): a German text that names the file.
[[noreturn]] void ThrowNoMeasurements(const QString& path);
