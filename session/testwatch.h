#pragma once
// Follows one tester's live replies and says when a test starts and when it ends, and why.
// Only what the poll already gets is used: the elapsed time, the voltage, the parameter block
// the session holds, whether this program sent "Stopp", and replies that stop coming.
//
// A test runs while the elapsed time is not 0. It ends when two replies in a row say so
// (elapsed time 0, or an elapsed time below the last one: the next test already runs), so
// that one garbled reply never ends a test. Why it ended, in this order:
//  1. "Stopp" went out from this program while it ran: StoppedFromPc.
//  2. The block does not hold a test mode (0, or 5, the electronic load, which never runs a
//     test and keeps the elapsed time at 0): the values cannot explain the end, EndedAtTester.
//  3. A maximum duration is set and the last elapsed time lies within one and a half of the
//     largest steps between two replies (plus a second) of it: MaxDuration.
//  4. The voltage at the end lies within a margin of the end-of-discharge voltage:
//     EndVoltage. The margin is one and a half of the largest fall between two replies (at
//     least 1 % of the end voltage); it covers the steps of the stepped load test (mode 4),
//     where every load step drops the voltage at once, and the knee of a cell at its end. The
//     fall from the first reply (the load just switched on) does not count. The voltage at
//     the end is the last one seen while the test ran, or, where it is lower, the one the
//     first reply after the end shows (the load off) less the load's share: the current of
//     the last reply times the resistance the start showed (idle voltage before the test less
//     the first loaded one, over its current). A tester polled seldom (a fast simulator, a busy
//     machine) can leave the whole knee between two replies; the voltage after the end still
//     shows a cell that is empty.
//  5. Anything else: EndedAtTester (its stop button, a full memory).
// A reply whose elapsed time lies far ahead of the last one (more than AheadLimit seconds, or
// four of the largest steps seen) may be a garbled one (one flipped bit of the elapsed time):
// it is held until the next reply shows whether the test really went on from there, as after a
// PC that slept. A garbled reply never ends a test this way.
// Replies that stop coming while a test runs (ContactLostAfter in a row, or the port closing
// under us) end the test for this program with ContactLost: the test goes on in the tester,
// and the next reply that shows it running starts it again here.
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include "session/testend.h"
#include <cstdint>

class TTestWatch {
public:
    static constexpr int ContactLostAfter = 3; // empty replies in a row
    static constexpr int32_t AheadLimit = 120; // s

    struct TStep {
        bool Ended = false;
        TTestEnd End;
        bool Started = false; // after Ended when the next test already runs
    };
    // A non-empty live reply; `block` is the block the session holds now.
    TStep Reply(const TLiveValues& live, const TParameterBlock& block);
    // A reply that did not come; `portGone` when the port closed under us.
    TStep Missed(bool portGone);
    // A block read from the tester while a test runs (a failed read leaves the one before).
    void BlockRead(const TParameterBlock& block);
    // "Stopp" went out to the tester.
    void StopSent();

    bool Running() const { return FRunning; }
    // The block of the running (or last) test.
    const TParameterBlock& Block() const { return FBlock; }

private:
    void Start(const TLiveValues& live, const TParameterBlock& block);
    void Advance(const TLiveValues& live);
    void NotRunning(const TLiveValues& live, const TParameterBlock& block, TStep& step);
    TTestEndReason Judge() const;

    bool FRunning = false;
    bool FStopSent = false;
    bool FEndSeen = false;   // one reply said the test ended; the next must confirm it
    bool FAheadHeld = false; // FAhead is a reply far ahead, waiting for the next one
    TLiveValues FAhead;
    int FMissed = 0;
    int FReplies = 0;
    int32_t FLastZeit = 0;
    int32_t FMaxStep = 0;   // s, largest rise of the elapsed time between two replies
    int FLastVoltage = 0;   // mV
    int FLastCurrent = 0;   // mA
    int FIdleVoltage = -1;  // mV of the last idle reply, -1 when none came since the last test
    double FResistance = 0; // mV per mA the load took at the start (0 when not known)
    int FAfterVoltage = -1; // mV of the first reply after the end, -1 when none
    int FMaxFall = 0;       // mV, largest fall of the voltage between two replies, first one aside
    TParameterBlock FBlock;
};
