/*
 * Plain lookups behind the calibration window: a live current in mA selects the row of fields it
 * fills, and a load step selects the enabled flags together with the load current to set. Nothing
 * here changes state.
 */
#include "calibration/calibsteps.h"
#include <array>

Kalib::TCurrentBand Kalib::CurrentBand(uint16_t strom)
{
    // Both bounds are exclusive and tested from the top: 501 gives Step1000, 500 and 101 give
    // Step200, 100 and 0 give None.
    if (strom > 500)
        return TCurrentBand::Step1000;
    if (strom > 100)
        return TCurrentBand::Step200;
    return TCurrentBand::None;
}

const Kalib::TStepState& Kalib::StepState(TLoadStep step)
{
    // The voltage is calibrated without load, the lead resistance only while 1000 mA flow,
    // and each actual-current field is edited at its own step.
    static const std::array<TStepState, 3> table{{
        {false, false, true, false, 0},
        {true, false, false, false, 200},
        {false, true, false, true, 1000},
    }};
    // The enum value is the row number, so the rows must keep the order of TLoadStep.
    return table[size_t(step)];
}

QStringList Kalib::ResetExplanationLines()
{
    // The empty strings become blank lines once the caller joins the list.
    return {
        QStringLiteral("Zurücksetzen der "),
        QStringLiteral("Kalibrier-"),
        QStringLiteral("und der Testparameter "),
        QStringLiteral("auf"),
        QStringLiteral("Standart-Werte."),
        QString(),
        QStringLiteral("Nach dem Reset ist eine "),
        QStringLiteral("Neukalibrierung der"),
        QStringLiteral("Spannungs- und Strom-"),
        QStringLiteral("messung erforderlich."),
        QString(),
        QStringLiteral("Wenn keine Vierleiter-"),
        QStringLiteral("messung der Spannung "),
        QStringLiteral("erfolgt, so muss auch der "),
        QStringLiteral("Leitungswiderstand neu "),
        QStringLiteral("kalibriert werden, damit "),
        QStringLiteral("die Klemmenspannung "),
        QStringLiteral("korrekt gemessen wird."),
    };
}
