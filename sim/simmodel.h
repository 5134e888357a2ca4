#pragma once
// The simulated LT604 tester without any I/O: the frame parser, the battery and the
// tester's state machine (parameter block, live record, record store, test run).
// main.cpp puts it on a pseudo-terminal; the tests drive it directly as well.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lt604sim {

inline constexpr int BlockSize = 49;
inline constexpr int LiveSize = 28;
inline constexpr int CopyrightSize = 56;
inline constexpr int MaxStoredRecords = 16384;
inline constexpr uint8_t DefaultVersion = 0x15;
inline constexpr const char* DefaultCopyright = "LT604 Simulator - Testgeraet ohne Hardware";

using TBlock = std::array<uint8_t, BlockSize>;
using TBytes = std::vector<uint8_t>;

// Offsets of the parameter block fields (little-endian).
namespace off {
inline constexpr int Kapazitaet = 0, Entladespannung = 2, Strom = 4, Widerstand = 6, MaxStrom = 8, Batterietyp = 10,
                     Zellen = 11, Testmodus = 12, Leistung = 13, MaxLeistung = 14, Speicherintervall = 15,
                     Testdauer = 16, Testname = 18;
inline constexpr int TestnameLength = 31;
} // namespace off

uint16_t Get16(const TBlock& block, int offset);
void Set16(TBlock& block, int offset, uint16_t value);
// The block the tester holds after power-on and after "$R*".
TBlock DefaultBlock();
// Name field up to the first zero byte.
std::string BlockName(const TBlock& block);
std::string HexBytes(const uint8_t* data, size_t count, bool spaced);

// ---------------------------------------------------------------------------------------
// Frames: "$", letter, fixed-length binary payload, "*".

// Payload length of a command letter, -1 for a letter the tester does not know.
int PayloadLength(uint8_t letter);

struct TFrame {
    uint8_t Letter = 0;
    TBytes Payload;
    TBytes Raw; // the whole frame as received
};

class TFrameParser {
public:
    // Feeds received bytes. Complete frames are appended to `frames`; bytes that belong
    // to no frame (noise, unknown letters, frames without their "*") go to `dropped`.
    void Feed(const uint8_t* data, size_t count, std::vector<TFrame>& frames, TBytes& dropped);
    void Reset() { FPending.clear(); }

private:
    TBytes FPending; // bytes of the frame being received, starting with "$"
};

// ---------------------------------------------------------------------------------------
// Battery.

struct TChemistry {
    const char* Name;
    bool Supply;        // laboratory supply: constant source voltage, never runs flat
    double Nominal;     // mV per cell
    double End;         // recommended end-of-discharge voltage per cell, mV
    double Full;        // open-circuit voltage per cell when full, mV
    double PlateauHigh; // open-circuit voltage at the start of the plateau
    double PlateauLow;  // ... at its end, where the knee begins
};

const TChemistry& Chemistry(int type);
// Open-circuit voltage of one cell at the given depth of discharge (0 = full, 1 = rated
// capacity taken out). Falls steeply past 1 and reaches 0 soon after.
double CellOpenCircuit(const TChemistry& chem, double depth);

inline constexpr double SupplyVoltage = 12000;    // mV, "User" and "Netzteil"
inline constexpr double SupplyResistance = 0.05;  // ohm
inline constexpr double CellResistance = 0.030;   // ohm per cell, ohmic
inline constexpr double CellPolarisation = 0.020; // ohm per cell, builds up slowly under load
inline constexpr double PolarisationTau = 60;     // s
inline constexpr double HeatsinkTau = 30;         // s
inline constexpr double Ambient = 22;             // deg C
inline constexpr double HeatPerWatt = 0.5;        // deg C per W
inline constexpr double MaxLoadCurrent = 10000;   // mA, what the load stage can sink
inline constexpr uint16_t StromOffset = 12;       // raw counts at zero current
inline constexpr int LoadSteps = 10;              // steps of the stepped load test

// ---------------------------------------------------------------------------------------
// The tester.

struct TReplySegment {
    TBytes Bytes;
    int DelayMs = 0; // real milliseconds after the frame before these bytes may go out
};

struct TRecord {
    uint16_t U = 0;
    uint16_t I = 0;
};

class TTester {
public:
    TTester();

    // Lines for the log ("TEST START", "TEST END voltage", ...).
    std::function<void(const std::string&)> Log;

    // Acts on a frame; returns the reply (empty for commands without one).
    std::vector<TReplySegment> Handle(const TFrame& frame);
    // Advances the simulation by the given simulated seconds in small steps.
    void Advance(double seconds);

    // Control
    void Recharge();
    void Prefill(int count);
    void SetCapacityOverride(double mAh) { FCapacityOverride = mAh; }
    void SetVersion(uint8_t version) { FVersion = version; }
    // The tester's clock runs fast (or slow) by this fraction: the elapsed time it reports.
    void SetClockDrift(double fraction) { FClockDrift = fraction; }
    // A test started on the tester itself, as its start button does.
    void StartAtTester() { StartTest(); }
    // The stop button on the tester's front: a running test ends at once ("TEST END button").
    void PressStop() { EndTest("button"); }
    // Presses the stop button once a running test's elapsed time reaches `seconds` (0: never).
    void SetStopAt(double seconds) { FStopAt = seconds; }

    // Reply records
    TBytes LiveRecord() const;
    TBytes CopyrightReply() const;
    const TBlock& Block() const { return FBlock; }
    void SetBlock(const TBlock& block) { FBlock = block; }

    // State
    bool Running() const { return FRunning; }
    int32_t Zeit() const;
    double Voltage() const { return FU; }
    double Current() const { return FI; }
    double LoadSetting() const { return FLoad; }
    double Depth() const { return FDepth; }
    double Temperature() const { return FTemp; }
    double Charge() const { return FCharge; }
    double Energy() const { return FEnergy; }
    const std::vector<TRecord>& Store() const { return FStore; }
    int StoreInterval() const { return FStoreInterval; }
    double CapacityMah() const;

    // Terminal voltage and current for a source voltage and resistance under the block's
    // test mode (or the plain load current when `testMode` is false); `elapsed` selects
    // the step of the stepped load test.
    void Operate(double source, double resistance, bool testMode, double elapsed, double& u, double& i) const;

private:
    void Step(double h);
    void StartTest();
    void EndTest(const char* reason);
    void SourceOf(double depth, double& source, double& resistance) const;
    int Interval() const;
    void Emit(const std::string& line) const
    {
        if (Log)
            Log(line);
    }

    TBlock FBlock;
    uint8_t FVersion = DefaultVersion;
    uint16_t FCalU = 0, FCalL = 0;
    std::array<uint16_t, 4> FCalI{};
    double FCapacityOverride = 0;
    double FClockDrift = 0;
    double FStopAt = 0;

    // battery
    double FDepth = 0; // fraction of the capacity taken out
    double FPol = 0;   // polarisation voltage, mV
    double FTemp = Ambient;
    // load and measurement
    double FLoad = 0; // electronic-load current set by "$I", mA
    double FU = 0, FI = 0;
    // test
    bool FRunning = false;
    double FElapsed = 0;
    double FNextRecord = 0;
    double FCharge = 0, FEnergy = 0; // mAh, mWh of the running or last test
    std::vector<TRecord> FStore;
    int FStoreInterval = 1;
};

} // namespace lt604sim
