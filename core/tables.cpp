/*
 * Turns a BatteryTypes index and a cell count into pack voltages in millivolts, and millivolts
 * into text.
 */
#include "core/tables.h"
#include "core/numberformat.h"
#include <algorithm>

uint32_t RecommendedEndVoltage(int typeIndex, int cells)
{
    if (typeIndex < 0 || typeIndex >= int(BatteryTypes.size()) || cells < 0)
        return 0;
    // 30 LiFePo cells give 2800 * 30 = 84000, which is cut to 65000.
    return std::min<uint32_t>(BatteryTypes[size_t(typeIndex)].EndPerCell * uint32_t(cells), MaxEntladespannung);
}

uint32_t NominalVoltage(int typeIndex, int cells)
{
    if (typeIndex < 0 || typeIndex >= int(BatteryTypes.size()) || cells < 0)
        return 0;
    return BatteryTypes[size_t(typeIndex)].NominalPerCell * uint32_t(cells);
}

QString VoltText(uint32_t millivolts)
{
    return FormatFixed(millivolts / 1000.0, 3) + QLatin1Char('V');
}
