#pragma once
// One table per domain list, used by the editor, the encoder, the download text and the tests.
#include <QString>
#include <array>
#include <cstdint>

struct TBatteryType {
    const char* ListText;    // entry of the battery-type list in the editor
    const char* FileName;    // name written into measurement files
    uint32_t NominalPerCell; // mV
    uint32_t EndPerCell;     // recommended end-of-discharge voltage per cell, mV
};

inline constexpr std::array<TBatteryType, 10> BatteryTypes{{
    {"User", "User", 0, 0},
    {"NiCd", "NiCd", 1200, 900},
    {"NiMH", "NiMH", 1200, 1000},
    {"Li-Ion", "LiIon", 3600, 2800},
    {"LiPo", "LiPo", 3700, 3300},
    {"LiFePo", "LiFePo4", 3300, 2800},
    {"Blei", "Pb", 2000, 1850},
    {"Alkaline", "Alkaline", 1500, 900},
    {"Zink-Kohle", "Zink-Kohle", 1500, 900},
    {"Netzteil", "Netzteil", 0, 0},
}};

enum TTestMode : int {
    ModeNone = 0,
    ModeConstCurrent = 1,
    ModeConstPower = 2,
    ModeConstResistance = 3,
    ModeLoadTest = 4,
    ModeElectronicLoad = 5,
};

struct TTestModeInfo {
    const char* ListText; // entry of the test-mode list and the mode name in files
    const char* FileText; // text after "TESTMODUS = "
};

inline constexpr std::array<TTestModeInfo, 6> TestModes{{
    {"---------------------------", "------"},
    {"konstanter Strom", "konstanter Strom"},
    {"konstante Leistung", "konstante Leistung"},
    {"konstanter Widerstand", "konstanter Widerstand"},
    {"Belastungstest", "Belastungstest"},
    {"elektronische Last", "elektronische Last"},
}};

// The end-voltage field and the 16-bit block field hold at most this many mV.
inline constexpr uint32_t MaxEntladespannung = 65000;

// Recommended end-of-discharge voltage in mV for a type and cell count, limited to the field.
uint32_t RecommendedEndVoltage(int typeIndex, int cells);
// Nominal voltage in mV for a type and cell count.
uint32_t NominalVoltage(int typeIndex, int cells);
// "1.200V": mV / 1000 with three decimals and "V".
QString VoltText(uint32_t millivolts);
