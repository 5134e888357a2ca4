#pragma once
// Does a test recorded on the PC agree with what the tester stored? The download rebuilds
// charge and energy by summing U x I once per storage interval, the recording holds the
// tester's running counters polled every second: the two are compared at the download's
// own instants, each within what sampling, rounding and whole seconds can account for (see
// AgreementTolerance), together with the recording's tail after the last stored row and
// the duration within one storage interval.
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

// How far a running counter (charge in Ah, or energy in Wh with power in place of current)
// may lie from the download's sum after `seconds`, when the stored samples of the current
// spanned `spread` (A, largest minus smallest so far) and the current at that instant is
// `now` (A),
// the samples `interval` seconds apart and each up to `sampleUnit` (A, or W) off:
//  - the sum takes one sample per interval where the counter integrates: a current that
//    changes between samples moves the sum by at most its spread over one interval (a
//    staircase whose steps fall just after the samples);
//  - the stored samples are whole mA and mV: a sample of the current is up to 1 mA off, a
//    power up to 1 mV times the current plus 1 mA times the voltage, over the whole time;
//  - the poll's time is whole seconds, the counter may be up to a second ahead of it;
//  - both texts round to thousandths and the counter itself counts whole mAh (mWh).
double AgreementTolerance(double spread, double now, double seconds, uint32_t interval, double sampleUnit = 0.001);
