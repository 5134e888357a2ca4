#pragma once
// How long a running test still has: from the charge still to come (the nominal capacity less
// what has flowed) and the current the test mode will draw, refined by the voltage curve where
// the chemistry gives it a slope. No widgets, no state beyond TRemainingTime's start voltage.
#include <cstdint>
#include <optional>

struct TParameterBlock;
struct TLiveValues;
class QString;

struct TRemainingInput {
    int Mode = 0;                 // TTestMode
    int BatteryType = 0;          // index into BatteryTypes
    uint32_t NominalCapacity = 0; // mAh, 0 = not given
    uint32_t EndVoltage = 0;      // mV
    uint32_t MaxDuration = 0;     // s, 0 = no limit
    int32_t Elapsed = 0;          // s, 0 = no test
    int32_t Charge = 0;           // mAh so far
    uint32_t Current = 0;         // mA now
    uint32_t Voltage = 0;         // mV now (loaded)
    uint32_t StartVoltage = 0;    // mV, the first loaded voltage of the test, 0 = not known
};

// Seconds to the end of the test, or none: no test runs, no current flows, the mode sets no
// load the charge could be divided by (none, the stepped load test, the electronic load), or
// no nominal capacity is given. A maximum duration caps the estimate.
std::optional<int32_t> EstimateRemainingSeconds(const TRemainingInput& in);

// The estimate as the windows show it: "ca. 1h 05m", "ca. 40s"; "" without one.
QString RemainingText(std::optional<int32_t> seconds);

// Feeds the estimate from what the session reports: the block the test runs with and every
// live reply; keeps the first loaded voltage of the test for the voltage refinement.
class TRemainingTime {
public:
    void SetBlock(const TParameterBlock& block);
    // Returns the estimate for this reply.
    std::optional<int32_t> Live(const TLiveValues& live);
    std::optional<int32_t> Seconds() const { return FLast; }

private:
    TRemainingInput FInput;
    std::optional<int32_t> FLast;
};
