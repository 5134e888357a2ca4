/*
 * Simulates a battery discharge tester that is driven by short byte commands. Received bytes are
 * cut into frames, each frame is handled against a parameter block and the test state, and the
 * answer goes back as byte segments with optional delays. Underneath, a cell model turns depth of
 * discharge into a source voltage, a solver finds the loaded voltage and current, and time steps
 * integrate charge, energy, heat and stored records. Handling a frame does not move simulated
 * time; that needs Advance, and live answers show the operating point of the last step.
 */
#include "sim/simmodel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>

namespace lt604sim {

// The block holds 16-bit values low byte first, so 4000 (0x0FA0) lies as A0 0F. Command payloads
// use the opposite order, see Word.
uint16_t Get16(const TBlock& block, int offset)
{
    return uint16_t(block[offset] | (block[offset + 1] << 8));
}

void Set16(TBlock& block, int offset, uint16_t value)
{
    block[offset] = uint8_t(value & 0xFF);
    block[offset + 1] = uint8_t(value >> 8);
}

TBlock DefaultBlock()
{
    // Zeroed first, so bytes not set below are defined and the name that is copied in without its
    // terminator still ends at a zero.
    TBlock b{};
    Set16(b, off::Kapazitaet, 200); // 2000 mAh
    Set16(b, off::Entladespannung, 4000);
    Set16(b, off::Strom, 1000);
    Set16(b, off::Widerstand, 0);
    Set16(b, off::MaxStrom, 0);
    b[off::Batterietyp] = 2; // NiMH
    b[off::Zellen] = 4;
    b[off::Testmodus] = 1; // constant current
    b[off::Leistung] = 0;
    b[off::MaxLeistung] = 90;
    b[off::Speicherintervall] = 1;
    Set16(b, off::Testdauer, 0);
    const char name[] = "Sim-Akku";
    std::memcpy(b.data() + off::Testname, name, sizeof(name) - 1);
    return b;
}

// The field has a fixed length and a name that fills it carries no terminator, so the loop is
// bounded by the length as well as by a zero byte.
std::string BlockName(const TBlock& block)
{
    std::string name;
    for (int k = 0; k < off::TestnameLength; ++k) {
        const uint8_t c = block[off::Testname + k];
        if (c == 0)
            break;
        name += char(c);
    }
    return name;
}

std::string HexBytes(const uint8_t* data, size_t count, bool spaced)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Upper bound: two digits per byte plus a separator, which the unspaced form leaves unused.
    text.reserve(count * 3);
    for (size_t k = 0; k < count; ++k) {
        if (spaced && k > 0)
            text += ' ';
        text += digits[data[k] >> 4];
        text += digits[data[k] & 0x0F];
    }
    return text;
}

// ---------------------------------------------------------------------------------------

int PayloadLength(uint8_t letter)
{
    switch (letter) {
    case 'v':
    case 'r':
    case 's':
    case 'S':
    case 'V':
    case 'C':
    case 'd':
    case 'R':
        return 0;
    case 'I':
    case 'u':
    case 'l':
        return 2;
    case 'i':
        return 8;
    case 'w':
        return BlockSize;
    default:
        return -1;
    }
}

// FPending keeps an unfinished frame between calls, so a frame may arrive in pieces. Payload bytes
// may themselves be "$" or "*", because the end is found by count and not by searching. Example:
// in "$$v*" the second "$" is no known letter, so the first is dropped, the second is read again
// and "$v*" becomes a frame.
void TFrameParser::Feed(const uint8_t* data, size_t count, std::vector<TFrame>& frames, TBytes& dropped)
{
    // A failed frame gives its bytes after the "$" back to the input, so that a "$" among
    // them starts the next attempt.
    std::deque<uint8_t> input(data, data + count);
    while (!input.empty()) {
        const uint8_t b = input.front();
        input.pop_front();
        if (FPending.empty()) {
            if (b == '$')
                FPending.push_back(b);
            else
                dropped.push_back(b);
            continue;
        }
        FPending.push_back(b);
        const int length = PayloadLength(FPending[1]);
        bool failed = length < 0;
        // The three extra bytes are "$", the letter and "*"; a frame with a two-byte payload is
        // thus judged at its fifth byte.
        if (!failed && FPending.size() == size_t(length) + 3) {
            if (b == '*') {
                TFrame frame;
                frame.Letter = FPending[1];
                frame.Payload.assign(FPending.begin() + 2, FPending.end() - 1);
                frame.Raw = FPending;
                frames.push_back(std::move(frame));
                FPending.clear();
                continue;
            }
            failed = true;
        }
        if (failed) {
            dropped.push_back(FPending[0]);
            // The returned bytes go in front of the unread input to keep their order. Each failure
            // discards one byte for good, so the loop ends.
            input.insert(input.begin(), FPending.begin() + 1, FPending.end());
            FPending.clear();
        }
    }
}

// ---------------------------------------------------------------------------------------

namespace {
// Indexed by the battery type byte of the block, so the order of the rows must not change.
const TChemistry Chemistries[] = {
    {"User", true, 0, 0, 0, 0, 0},
    {"NiCd", false, 1200, 900, 1400, 1300, 1180},
    {"NiMH", false, 1200, 1000, 1420, 1300, 1180},
    {"Li-Ion", false, 3600, 2800, 4200, 3950, 3450},
    {"LiPo", false, 3700, 3300, 4200, 3950, 3650},
    {"LiFePo", false, 3300, 2800, 3600, 3330, 3200},
    {"Blei", false, 2000, 1850, 2150, 2060, 1960},
    {"Alkaline", false, 1500, 900, 1600, 1450, 1150},
    {"Zink-Kohle", false, 1500, 900, 1600, 1400, 1100},
    {"Netzteil", true, 0, 0, 0, 0, 0},
};
constexpr double StepSeconds = 0.1; // longest integration step, simulated seconds
} // namespace

const TChemistry& Chemistry(int type)
{
    if (type < 0 || type >= int(std::size(Chemistries)))
        return Chemistries[9]; // an unknown type behaves like a supply
    return Chemistries[type];
}

// Voltage of one cell without load; depth 0 is full and 1 is the rated capacity used up. The
// pieces meet at their borders, so the voltage never jumps. Past 1 it falls in a straight line: 60
// % of the end voltage at 1.05 and zero from 1.125 on.
double CellOpenCircuit(const TChemistry& chem, double depth)
{
    // Quick fall from the fresh voltage, a slowly sloping plateau, then a knee that reaches
    // the recommended end voltage at the rated capacity and collapses soon after.
    constexpr double PlateauStart = 0.08, KneeStart = 0.85;
    const double x = std::max(0.0, depth);
    if (x <= PlateauStart) {
        const double t = 1 - x / PlateauStart;
        return chem.PlateauHigh + (chem.Full - chem.PlateauHigh) * t * t;
    }
    if (x <= KneeStart)
        return chem.PlateauHigh +
               (chem.PlateauLow - chem.PlateauHigh) * (x - PlateauStart) / (KneeStart - PlateauStart);
    if (x <= 1) {
        const double t = (x - KneeStart) / (1 - KneeStart);
        return chem.PlateauLow - (chem.PlateauLow - chem.End) * t * t;
    }
    return std::max(0.0, chem.End * (1 - (x - 1) * 8));
}

// ---------------------------------------------------------------------------------------

TTester::TTester() : FBlock(DefaultBlock())
{
    // Solves a first operating point, so that a live record asked for before any time has passed
    // has a voltage to show.
    Advance(0);
}

int TTester::Interval() const
{
    // A stored 0 counts as 1, since a zero interval would keep the record loop in Step from ever
    // moving on.
    return std::max<int>(1, FBlock[off::Speicherintervall]);
}

double TTester::CapacityMah() const
{
    if (FCapacityOverride > 0)
        return FCapacityOverride;
    const uint16_t k = Get16(FBlock, off::Kapazitaet);
    // The block counts in units of 10 mAh. Zero falls back to 2000 mAh, which also keeps the
    // division in Step valid.
    return k > 0 ? k * 10.0 : 2000.0;
}

int32_t TTester::Zeit() const
{
    if (!FRunning)
        return 0;
    // At least 1 while a test runs, so that 0 stays the mark for no test. With a drift of 0.01,
    // 250 simulated seconds read as 252.
    return std::max<int32_t>(1, int32_t(std::floor(FElapsed * (1.0 + FClockDrift))));
}

// Takes the depth as a parameter instead of reading FDepth, so Prefill can probe other depths
// without disturbing the battery. Cells are in series: voltage and resistance both grow with their
// number.
void TTester::SourceOf(double depth, double& source, double& resistance) const
{
    const TChemistry& chem = Chemistry(FBlock[off::Batterietyp]);
    if (chem.Supply) {
        source = SupplyVoltage;
        resistance = SupplyResistance;
        return;
    }
    const int cells = std::max<int>(1, FBlock[off::Zellen]);
    source = cells * CellOpenCircuit(chem, depth);
    resistance = cells * CellResistance;
}

// Solves voltage and current together, since in some modes the current depends on the voltage that
// it pulls down itself. It works in mV, mA and ohms on a block passed in, so Prefill can use an
// altered copy. A source at or below zero gives zero for both.
static void OperateBlock(const TBlock& b, double load, double source, double resistance, bool testMode, double elapsed,
                         double& u, double& i)
{
    u = 0;
    i = 0;
    if (source <= 0)
        return;
    const double strom = Get16(b, off::Strom);
    const double maxStrom = Get16(b, off::MaxStrom);
    const double widerstand = Get16(b, off::Widerstand);
    const double leistung = b[off::Leistung];
    const double maxLeistung = b[off::MaxLeistung];
    const int interval = std::max<int>(1, b[off::Speicherintervall]);
    const auto limitPower = [&](double current, double voltage) {
        // Watts times 1e6 over mV gives mA: 90 W at 5000 mV allows 18000 mA. A limit of 0 means no
        // limit.
        return maxLeistung > 0 ? std::min(current, maxLeistung * 1e6 / voltage) : current;
    };
    const auto limitCurrent = [&](double current) { return maxStrom > 0 ? std::min(current, maxStrom) : current; };
    const auto wanted = [&](double voltage) -> double {
        // Keeps the divisions below valid when an iteration has pulled the voltage to zero or
        // under.
        voltage = std::max(voltage, 1.0);
        if (!testMode)
            return load;
        switch (b[off::Testmodus]) {
        case 1:
            return limitPower(strom, voltage);
        case 2:
            return limitCurrent(leistung * 1e6 / voltage);
        case 3:
            return widerstand > 0 ? limitCurrent(limitPower(voltage / widerstand, voltage)) : 0;
        case 4: {
            // Staircase of LoadSteps levels, one interval each, that stays on the last. With an
            // interval of 2 s, 5 s elapsed gives floor(2.5) + 1 = level 3.
            const double step = std::min<double>(LoadSteps, std::floor(elapsed / interval) + 1);
            return limitPower(strom * step / LoadSteps, voltage);
        }
        default:
            return 0;
        }
    };
    // The load cannot pull the terminals below zero, nor sink more than its stage allows.
    const double most = std::min(MaxLoadCurrent, source / resistance);
    u = source;
    // Fixed-point iteration from the unloaded voltage. For 10 W from 5000 mV behind 0.1 ohm: 2000
    // mA gives 4800 mV, then 2083 mA gives 4792 mV, and further passes change little.
    for (int k = 0; k < 8; ++k) {
        i = std::clamp(wanted(u), 0.0, most);
        u = source - i * resistance;
    }
    u = std::max(0.0, u);
}

void TTester::Operate(double source, double resistance, bool testMode, double elapsed, double& u, double& i) const
{
    OperateBlock(FBlock, FLoad, source, resistance, testMode, elapsed, u, i);
}

// Solves the operating point for the present state, then integrates over h seconds with that point
// held constant. With h = 0 it just refreshes FU and FI, though this can still end a test on its
// end voltage.
void TTester::Step(double h)
{
    const TChemistry& chem = Chemistry(FBlock[off::Batterietyp]);
    const int cells = std::max<int>(1, FBlock[off::Zellen]);
    double source = 0, resistance = 0;
    SourceOf(FDepth, source, resistance);
    Operate(source - FPol, resistance, FRunning, FElapsed, FU, FI);
    const double endVoltage = Get16(FBlock, off::Entladespannung);
    if (FRunning && FU < endVoltage) {
        EndTest("voltage");
        // The test has ended and EndTest cleared the load, so solving again yields the unloaded
        // voltage instead of the last one under load.
        Operate(source - FPol, resistance, false, 0, FU, FI);
    }
    if (h <= 0)
        return;

    // mA times seconds over 3600 is mAh: 1000 mA for an hour out of 2000 mAh adds 0.5. A manual
    // load outside a test drains the battery too.
    if (!chem.Supply)
        FDepth += FI * h / 3600.0 / CapacityMah();
    const double polTarget = chem.Supply ? 0 : FI * cells * CellPolarisation;
    // Exact solution for a constant target, so it cannot overshoot however long the step is.
    FPol += (polTarget - FPol) * (1 - std::exp(-h / PolarisationTau));
    const double tempTarget = Ambient + HeatPerWatt * FU * FI / 1e6;
    FTemp += (tempTarget - FTemp) * (1 - std::exp(-h / HeatsinkTau));

    // Charge, energy, time and records belong to a test; a manual load leaves the totals of the
    // last one untouched.
    if (!FRunning)
        return;
    FCharge += FI * h / 3600.0;
    // mV times mA over 1000 is mW, so the sum is in mWh.
    FEnergy += FU * FI / 1000.0 * h / 3600.0;
    FElapsed += h;
    // The small tolerance absorbs rounding from adding many fractional steps, which could
    // otherwise delay a record by one step. A step longer than the interval stores several equal
    // records.
    while (FElapsed >= FNextRecord - 1e-6) {
        TRecord record;
        record.U = uint16_t(std::clamp(std::lround(FU), 0L, 65535L));
        record.I = uint16_t(std::clamp(std::lround(FI), 0L, 65535L));
        FStore.push_back(record);
        FNextRecord += FStoreInterval;
        if (FStore.size() >= size_t(MaxStoredRecords)) {
            EndTest("full");
            // Leaves at once, so that the duration and stop checks below do not act on a test that
            // has already ended.
            return;
        }
    }
    const uint16_t dauer = Get16(FBlock, off::Testdauer);
    // A duration of 0 means no time limit.
    if (dauer > 0 && FElapsed >= dauer - 1e-6)
        EndTest("duration");
    else if (FStopAt > 0 && FElapsed >= FStopAt - 1e-6)
        PressStop();
}

void TTester::Advance(double seconds)
{
    if (seconds <= 0) {
        Step(0);
        return;
    }
    // Rounds up and then divides evenly: 0.25 s becomes 3 steps of 0.083 s. The cap bounds the
    // work, so beyond 100000 s the steps grow longer than StepSeconds.
    const double steps = std::min(std::ceil(seconds / StepSeconds), 1e6);
    const double h = seconds / steps;
    for (int k = 0; k < int(steps); ++k)
        Step(h);
    // The last step solved its point before integrating; this brings FU and FI in line with the
    // state it left behind.
    Step(0);
}

// Clears the results of the previous test but not depth, polarisation or temperature: the battery
// goes on from where it is, and Recharge is what fills it.
void TTester::StartTest()
{
    const int mode = FBlock[off::Testmodus];
    if (mode < 1 || mode > 4) {
        Emit("TEST REFUSED mode=" + std::to_string(mode));
        return;
    }
    if (FRunning) {
        Emit("TEST IGNORED running");
        return;
    }
    FStore.clear();
    // Fixed for the whole test, so a block written meanwhile does not alter the spacing of the
    // records.
    FStoreInterval = Interval();
    FElapsed = 0;
    // The first record falls one interval after the start, not at time zero.
    FNextRecord = FStoreInterval;
    FCharge = 0;
    FEnergy = 0;
    FLoad = 0;
    FRunning = true;
    Emit("TEST START");
    // Applies the test load at once. If the voltage is already below the end voltage, the test
    // ends right here.
    Step(0);
}

// Does nothing without a running test, so a repeated stop emits no second event. Records and
// totals stay readable; FU and FI keep their values until the next Step.
void TTester::EndTest(const char* reason)
{
    if (!FRunning)
        return;
    FRunning = false;
    FLoad = 0;
    Emit(std::string("TEST END ") + reason);
}

void TTester::Recharge()
{
    FDepth = 0;
    FPol = 0;
    Step(0);
}

// Fills the store by calculation, without stepping time or touching the depth of the simulated
// battery. Depth is spread evenly over the records, so any count covers the whole discharge.
void TTester::Prefill(int count)
{
    count = std::clamp(count, 0, MaxStoredRecords);
    // A finished test with the stored parameters from a full battery down to the end
    // voltage; a block that would not start gets a plain 1 A discharge.
    TBlock b = FBlock;
    const int mode = b[off::Testmodus];
    if (mode < 1 || mode > 4 || (mode == 2 && b[off::Leistung] == 0) || (mode == 3 && Get16(b, off::Widerstand) == 0) ||
        ((mode == 1 || mode == 4) && Get16(b, off::Strom) == 0)) {
        b[off::Testmodus] = 1;
        Set16(b, off::Strom, 1000);
    }
    const TChemistry& chem = Chemistry(b[off::Batterietyp]);
    const int cells = std::max<int>(1, b[off::Zellen]);
    // Settled polarisation is proportional to the current, so it can be added to the resistance as
    // a further voltage drop.
    const double polarisation = chem.Supply ? 0 : cells * CellPolarisation; // settled
    const int interval = Interval();
    const auto terminal = [&](double depth, double elapsed, double& u, double& i) {
        double source = 0, resistance = 0;
        SourceOf(depth, source, resistance);
        OperateBlock(b, 0, source, resistance + polarisation, true, elapsed, u, i);
    };
    double lastDepth = 0.9;
    const double endVoltage = Get16(b, off::Entladespannung);
    if (!chem.Supply && endVoltage > 0) {
        double u = 0, i = 0;
        // The huge elapsed time puts the stepped mode on its highest level, the hardest load of
        // the test.
        terminal(0, 1e9, u, i);
        if (u > endVoltage) {
            // Bisection for the depth where the loaded voltage meets the end voltage. At 1.2 the
            // cell voltage is zero, so the crossing lies inside. lo stays on the side above the
            // end voltage. Supplies, a zero end voltage and a load that is too heavy even when
            // full keep 0.9.
            double lo = 0, hi = 1.2;
            for (int k = 0; k < 40; ++k) {
                const double mid = (lo + hi) / 2;
                terminal(mid, 1e9, u, i);
                (u > endVoltage ? lo : hi) = mid;
            }
            lastDepth = lo;
        }
    }
    FStore.clear();
    for (int k = 1; k <= count; ++k) {
        double u = 0, i = 0;
        // With 4 records the depths are 1/4, 2/4, 3/4 and all of lastDepth. A count of 0 never
        // gets to this division.
        terminal(lastDepth * k / count, double(k) * interval, u, i);
        TRecord record;
        record.U = uint16_t(std::clamp(std::lround(u), 0L, 65535L));
        record.I = uint16_t(std::clamp(std::lround(i), 0L, 65535L));
        FStore.push_back(record);
    }
    FStoreInterval = interval;
    Emit("PREFILL " + std::to_string(count));
}

// ---------------------------------------------------------------------------------------

static void Put16(TBytes& bytes, uint32_t value)
{
    bytes.push_back(uint8_t(value & 0xFF));
    bytes.push_back(uint8_t((value >> 8) & 0xFF));
}

static void Put32(TBytes& bytes, int32_t value)
{
    // Shifting the unsigned form gives two's complement bytes for negative values: -2 becomes FE
    // FF FF FF.
    const uint32_t v = uint32_t(value);
    for (int k = 0; k < 4; ++k)
        bytes.push_back(uint8_t((v >> (8 * k)) & 0xFF));
}

// The order and widths of these fields are the wire format, 28 bytes with the low byte first in
// each.
TBytes TTester::LiveRecord() const
{
    const long u = std::clamp(std::lround(FU), 0L, 65535L);
    const long i = std::clamp(std::lround(FI), 0L, 65535L);
    TBytes r;
    r.reserve(LiveSize);
    Put32(r, Zeit());
    Put16(r, uint32_t(u));
    Put16(r, uint32_t(i));
    Put32(r, int32_t(std::lround(double(u) * double(i) / 1000.0)));
    Put32(r, int32_t(std::lround(FCharge)));
    Put32(r, int32_t(std::lround(FEnergy)));
    Put16(r, uint32_t(std::clamp(std::lround(FTemp), 0L, 65535L)));
    Put16(r, 0); // Reserve
    Put16(r, uint32_t(std::min(65535L, i * 4 + StromOffset)));
    Put16(r, StromOffset);
    return r;
}

TBytes TTester::CopyrightReply() const
{
    // Zero padding fills a short text up to the fixed size; a longer one is cut.
    TBytes r(CopyrightSize, 0);
    const size_t n = std::min<size_t>(CopyrightSize, std::strlen(DefaultCopyright));
    std::memcpy(r.data(), DefaultCopyright, n);
    return r;
}

// 03 E8 reads as 1000. The caller must make sure that the payload reaches past at + 1.
static uint16_t Word(const TBytes& payload, size_t at)
{
    return uint16_t((payload[at] << 8) | payload[at + 1]); // command payloads: high byte first
}

// Commands that only change state return an empty reply. Payload sizes are taken as the parser has
// checked them, so a hand-made frame must have the length that PayloadLength gives.
std::vector<TReplySegment> TTester::Handle(const TFrame& frame)
{
    std::vector<TReplySegment> reply;
    const auto answer = [&](TBytes bytes, int delayMs = 0) {
        TReplySegment segment;
        segment.Bytes = std::move(bytes);
        segment.DelayMs = delayMs;
        reply.push_back(std::move(segment));
    };
    switch (frame.Letter) {
    case 'v':
        answer(LiveRecord());
        break;
    case 'r':
        answer(TBytes(FBlock.begin(), FBlock.end()));
        break;
    case 'w':
        // Needs exactly BlockSize bytes. The new values take effect with the next Step, even in a
        // running test, and reading the block returns them byte for byte.
        std::copy(frame.Payload.begin(), frame.Payload.end(), FBlock.begin());
        Emit("BLOCK WRITTEN");
        break;
    case 's':
        StartTest();
        break;
    case 'S':
        EndTest("stop");
        break;
    case 'I': {
        const uint16_t current = Word(frame.Payload, 0);
        // A running test takes its current from the block, so a manual load is reported but not
        // stored.
        if (FRunning) {
            Emit("LOAD IGNORED " + std::to_string(current));
        } else {
            FLoad = current;
            Emit("LOAD " + std::to_string(current));
            Step(0);
        }
        break;
    }
    case 'V':
        answer(TBytes{FVersion});
        break;
    case 'C':
        answer(CopyrightReply());
        break;
    case 'd': {
        const size_t n = FStore.size();
        TBytes head;
        Put16(head, uint32_t(n));
        // Fits one byte, as it stems from a block byte raised to at least 1.
        head.push_back(uint8_t(FStoreInterval));
        answer(std::move(head));
        if (n > 0) {
            TBytes records;
            records.reserve(4 * n);
            for (const TRecord& record : FStore) {
                Put16(records, record.U);
                Put16(records, record.I);
            }
            // Sent as a second segment whose delay grows by 100 ms per full hundred records: 250
            // records wait 200 ms. An empty store sends the head alone.
            answer(std::move(records), int(n / 100) * 100);
        }
        break;
    }
    case 'R':
        // Resets parameters and calibration values; the stored records, the battery state and a
        // running test are left as they are.
        FBlock = DefaultBlock();
        FCalU = 0;
        FCalL = 0;
        FCalI = {};
        Emit("RESET");
        break;
    case 'u':
        FCalU = Word(frame.Payload, 0);
        Emit("CAL u " + std::to_string(FCalU));
        break;
    case 'l':
        FCalL = Word(frame.Payload, 0);
        Emit("CAL l " + std::to_string(FCalL));
        break;
    case 'i':
        for (size_t k = 0; k < 4; ++k)
            FCalI[k] = Word(frame.Payload, 2 * k);
        Emit("CAL i " + std::to_string(FCalI[0]) + " " + std::to_string(FCalI[1]) + " " + std::to_string(FCalI[2]) +
             " " + std::to_string(FCalI[3]));
        break;
    default:
        break;
    }
    return reply;
}

} // namespace lt604sim
