#include "session/testend.h"

QString TestEndText(TTestEndReason reason)
{
    switch (reason) {
    case TTestEndReason::EndVoltage:
        return QStringLiteral("Entladeschlussspannung erreicht");
    case TTestEndReason::MaxDuration:
        return QStringLiteral("Maximale Testdauer erreicht");
    case TTestEndReason::StoppedFromPc:
        return QStringLiteral("Am PC gestoppt");
    case TTestEndReason::EndedAtTester:
        return QStringLiteral("Am LT604 beendet");
    case TTestEndReason::ContactLost:
        return QStringLiteral("Verbindung zum LT604 verloren; der Test läuft dort weiter");
    case TTestEndReason::Unknown:
        break;
    }
    return QStringLiteral("Grund unbekannt");
}

QString TestEndKey(TTestEndReason reason)
{
    switch (reason) {
    case TTestEndReason::EndVoltage:
        return QStringLiteral("SPANNUNG");
    case TTestEndReason::MaxDuration:
        return QStringLiteral("DAUER");
    case TTestEndReason::StoppedFromPc:
        return QStringLiteral("PC");
    case TTestEndReason::EndedAtTester:
        return QStringLiteral("TESTER");
    case TTestEndReason::ContactLost:
        return QStringLiteral("VERBINDUNG");
    case TTestEndReason::Unknown:
        break;
    }
    return QString();
}

TTestEndReason TestEndFromKey(const QString& key)
{
    for (auto r : {TTestEndReason::EndVoltage, TTestEndReason::MaxDuration, TTestEndReason::StoppedFromPc,
                   TTestEndReason::EndedAtTester, TTestEndReason::ContactLost}) {
        if (TestEndKey(r) == key.trimmed())
            return r;
    }
    return TTestEndReason::Unknown;
}
