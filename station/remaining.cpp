#include "station/remaining.h"
#include "core/tables.h"
#include "device/livevalues.h"
#include "device/parameterblock.h"
#include <QString>
#include <algorithm>
#include <cmath>

namespace {

// Chemistries whose loaded voltage falls steadily over the discharge, so that the fall so far
// says something about the charge still to come. NiCd, NiMH and LiFePo4 stay flat until the
// knee: there the voltage would promise far too much.
bool SlopedChemistry(int type)
{
    const QString name = type >= 0 && size_t(type) < BatteryTypes.size()
                             ? QString::fromLatin1(BatteryTypes[size_t(type)].FileName)
                             : QString();
    return name == QLatin1String("LiIon") || name == QLatin1String("LiPo") || name == QLatin1String("Pb") ||
           name == QLatin1String("Alkaline") || name == QLatin1String("Zink-Kohle");
}

// At least this share of the nominal capacity must have flowed before the voltage's fall is
// taken as the curve's slope (the first minutes show the load's drop, not the cell's).
constexpr double MinShareForSlope = 0.1;

} // namespace

std::optional<int32_t> EstimateRemainingSeconds(const TRemainingInput& in)
{
    if (in.Elapsed <= 0 || in.Current == 0 || in.NominalCapacity == 0)
        return std::nullopt;
    if (in.Mode != ModeConstCurrent && in.Mode != ModeConstPower && in.Mode != ModeConstResistance)
        return std::nullopt;
    const double charge = std::max(0, in.Charge);
    const double byCapacity = std::max(0.0, double(in.NominalCapacity) - charge); // mAh
    double rest = byCapacity;
    bool refined = false;
    if (SlopedChemistry(in.BatteryType) && in.EndVoltage > 0 && in.Voltage > 0) {
        if (in.Voltage <= in.EndVoltage) {
            rest = 0; // the end voltage is reached: the next replies end the test
            refined = true;
        } else if (in.StartVoltage > in.Voltage && charge >= MinShareForSlope * in.NominalCapacity) {
            const double slope = double(in.StartVoltage - in.Voltage) / charge; // mV per mAh
            const double byVoltage = double(in.Voltage - in.EndVoltage) / slope;
            rest = byCapacity > 0 ? (byCapacity + byVoltage) / 2 : byVoltage;
            refined = true;
        }
    }
    // More charge has flowed than the pack was said to hold, and the voltage tells nothing.
    if (!refined && byCapacity <= 0)
        return std::nullopt;
    double hours = rest / double(in.Current);
    const double v = in.Voltage, vEnd = std::min<double>(in.EndVoltage, in.Voltage);
    if (v > 0) {
        // Over the rest of the test the voltage falls towards the end voltage: at constant
        // power the current rises with it, at a constant resistance it falls.
        const double meanOverNow = (v + vEnd) / (2 * v);
        if (in.Mode == ModeConstPower)
            hours *= meanOverNow;
        else if (in.Mode == ModeConstResistance)
            hours /= meanOverNow;
    }
    double seconds = hours * 3600;
    if (in.MaxDuration > 0)
        seconds = std::min(seconds, std::max(0.0, double(in.MaxDuration) - in.Elapsed));
    return int32_t(std::lround(std::min(seconds, 1e9)));
}

QString RemainingText(std::optional<int32_t> seconds)
{
    if (!seconds)
        return {};
    const int32_t s = *seconds;
    if (s < 60)
        return QStringLiteral("ca. %1s").arg(s);
    const int32_t minutes = (s + 30) / 60;
    if (minutes < 60)
        return QStringLiteral("ca. %1m").arg(minutes);
    const int32_t hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("ca. %1h %2m").arg(hours).arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("ca. %1d %2h").arg(hours / 24).arg(hours % 24);
}

void TRemainingTime::SetBlock(const TParameterBlock& block)
{
    FInput.Mode = block.Testmodus;
    FInput.BatteryType = block.Batterietyp;
    FInput.NominalCapacity = uint32_t(block.Kapazitaet) * 10;
    FInput.EndVoltage = block.Entladespannung;
    FInput.MaxDuration = block.Testdauer;
}

std::optional<int32_t> TRemainingTime::Live(const TLiveValues& live)
{
    if (live.Zeit <= 0) {
        FInput.StartVoltage = 0; // the next test starts afresh
        FLast.reset();
        return FLast;
    }
    if (FInput.StartVoltage == 0 && live.Strom > 0)
        FInput.StartVoltage = live.Spannung;
    FInput.Elapsed = live.Zeit;
    FInput.Charge = live.Ladung;
    FInput.Current = live.Strom;
    FInput.Voltage = live.Spannung;
    FLast = EstimateRemainingSeconds(FInput);
    return FLast;
}
