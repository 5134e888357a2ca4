#pragma once
// What the calibration window computes without widgets: the current band that decides which
// step's fields a live reading fills, the enabling of each load step, and the window's text.
#include <QStringList>
#include <cstdint>

namespace Kalib {

// The load steps of the window, in the order of their buttons.
enum class TLoadStep { I0 = 0, I200 = 1, I1000 = 2 };

// Which step's current fields a live reading of `strom` mA fills.
enum class TCurrentBand { None, Step200, Step1000 };
// Above 500 mA the 1000-mA step, above 100 up to 500 the 200-mA step, else none.
TCurrentBand CurrentBand(uint16_t strom);

// What a confirmed load step enables and which current it sets, last of all.
struct TStepState {
    bool Istwert200Enabled;   // I_Istwert200Edit
    bool Istwert1000Enabled;  // I_Istwert1000Edit
    bool VoltageGroupEnabled; // U_GroupBox
    bool LeadGroupEnabled;    // R_GroupBox
    uint32_t LoadCurrent;     // mA
};
const TStepState& StepState(TLoadStep step);

// The explanation beside the parameter reset, line by line.
QStringList ResetExplanationLines();

} // namespace Kalib
