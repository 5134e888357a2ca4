#pragma once
// Does a test recorded on the PC agree with what the tester stored? Compares the end of a
// recorded file with the end of a download's text: the duration within one storage
// interval, charge and energy within 0.001 Ah and 0.001 Wh.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

struct TAgreement {
    bool Agrees = false;
    QString Message; // German, for the review window; names why the test ended where the recording keeps it
};

// `recorded`: the bytes of a recorded file; `download`: the lines of a download's text.
// `interval`: the storage interval in seconds; 0 takes it from the download's row times
// (their greatest common divisor). Rows of the recording that are torn are not used.
TAgreement CheckAgreement(const QByteArray& recorded, const QStringList& download, uint32_t interval = 0);

// The same with the recording read from a file; a file that cannot be read disagrees with
// a message that says so.
TAgreement CheckAgreementWithFile(const QString& recordedFile, const QStringList& download, uint32_t interval = 0);
