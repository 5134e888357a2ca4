#include "session/testwatch.h"
#include <algorithm>

void TTestWatch::Start(const TLiveValues& live, const TParameterBlock& block)
{
    FRunning = true;
    FStopSent = false;
    FEndSeen = false;
    FAheadHeld = false;
    FMissed = 0;
    FReplies = 1;
    FLastZeit = live.Zeit;
    FMaxStep = 0;
    FLastVoltage = live.Spannung;
    FLastCurrent = live.Strom;
    FMaxFall = 0;
    FResistance = 0;
    // Example: 12600 mV idle and 12400 mV at 2000 mA give 200 / 2000 = 0.1 mV per mA.
    if (FIdleVoltage > int(live.Spannung) && live.Strom > 0)
        FResistance = double(FIdleVoltage - int(live.Spannung)) / live.Strom;
    FIdleVoltage = -1;
    FAfterVoltage = -1;
    FBlock = block;
}

void TTestWatch::NotRunning(const TLiveValues& live, const TParameterBlock& block, TStep& step)
{
    // No test runs here: an idle reply keeps the unloaded voltage, a running one starts a test.
    if (live.Zeit == 0)
        FIdleVoltage = live.Spannung;
    if (live.Zeit > 0) {
        Start(live, block);
        step.Started = true;
    }
}

TTestWatch::TStep TTestWatch::Reply(const TLiveValues& live, const TParameterBlock& block)
{
    TStep step;
    if (live.Zeit < 0)
        return step; // garbled: says nothing about the test
    FMissed = 0;
    if (!FRunning) {
        NotRunning(live, block, step);
        return step;
    }
    if (FAheadHeld) {
        // The reply before jumped far ahead: it stands when this one goes on from there.
        FAheadHeld = false;
        if (live.Zeit >= FAhead.Zeit) {
            FEndSeen = false;
            Advance(FAhead);
        }
    } else if (int64_t(live.Zeit) - FLastZeit > std::max<int64_t>(AheadLimit, 4 * int64_t(FMaxStep))) {
        FAheadHeld = true;
        FAhead = live;
        return step;
    }
    if (live.Zeit < FLastZeit) {
        if (!FEndSeen) {
            FEndSeen = true; // wait for the next reply
            FAfterVoltage = live.Zeit == 0 ? int(live.Spannung) : -1;
            return step;
        }
        step.Ended = true;
        step.End.Reason = Judge();
        step.End.ElapsedSeconds = FLastZeit;
        FRunning = false;
        NotRunning(live, block, step);
        return step;
    }
    FEndSeen = false;
    Advance(live);
    return step;
}

void TTestWatch::Advance(const TLiveValues& live)
{
    FMaxStep = std::max(FMaxStep, live.Zeit - FLastZeit);
    // FReplies is 1 after Start(), so the fall from the first reply to the second is skipped.
    if (FReplies >= 2)
        FMaxFall = std::max(FMaxFall, FLastVoltage - int(live.Spannung));
    ++FReplies;
    FLastZeit = live.Zeit;
    FLastVoltage = live.Spannung;
    FLastCurrent = live.Strom;
}

TTestWatch::TStep TTestWatch::Missed(bool portGone)
{
    TStep step;
    if (!FRunning)
        return step;
    ++FMissed;
    if (!portGone && FMissed < ContactLostAfter)
        return step;
    FRunning = false;
    FIdleVoltage = -1;
    step.Ended = true;
    step.End.Reason = TTestEndReason::ContactLost;
    step.End.ElapsedSeconds = FLastZeit;
    return step;
}

void TTestWatch::BlockRead(const TParameterBlock& block)
{
    if (FRunning)
        FBlock = block;
}

void TTestWatch::StopSent()
{
    if (FRunning)
        FStopSent = true;
}

TTestEndReason TTestWatch::Judge() const
{
    if (FStopSent)
        return TTestEndReason::StoppedFromPc;
    const int mode = FBlock.Testmodus;
    if (mode < 1 || mode > 4)
        return TTestEndReason::EndedAtTester;
    if (FBlock.Testdauer > 0) {
        // Example: a largest step of 2 s and a last time of 3597 s reach 3597 + 3 + 1 = 3601,
        // enough for a limit of 3600.
        const int64_t reach = int64_t(FLastZeit) + std::max<int64_t>(1, FMaxStep) * 3 / 2 + 1;
        if (reach >= FBlock.Testdauer)
            return TTestEndReason::MaxDuration;
    }
    const int end = FBlock.Entladespannung;
    // Example: an end voltage of 10500 mV and a largest fall of 40 mV give max(60, 105) = 105, so
    // 10605 mV or less counts. The floor of 10 mV matters for end voltages below 1000 mV.
    const int margin = std::max(FMaxFall * 3 / 2, std::max(end / 100, 10));
    int atEnd = FLastVoltage;
    if (FAfterVoltage >= 0)
        atEnd = std::min(atEnd, FAfterVoltage - int(FResistance * FLastCurrent));
    if (atEnd <= end + margin)
        return TTestEndReason::EndVoltage;
    return TTestEndReason::EndedAtTester;
}
