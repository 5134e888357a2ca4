/*
 * Maps a test's end reason to the German sentence for display and to the short key kept in a
 * measurement file, and finds that key again in a file's text. TestEndKey() is the one table of
 * keys: TestEndLine() writes from it and TestEndFromKey() searches it backwards, so the two
 * directions stay in step.
 */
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
    // Unknown needs no entry, as it is the result when nothing matches. A new reason must be added
    // here too, or its key is written but not read back.
    for (auto r : {TTestEndReason::EndVoltage, TTestEndReason::MaxDuration, TTestEndReason::StoppedFromPc,
                   TTestEndReason::EndedAtTester, TTestEndReason::ContactLost}) {
        if (TestEndKey(r) == key.trimmed())
            return r;
    }
    return TTestEndReason::Unknown;
}

QByteArray TestEndLine(TTestEndReason reason)
{
    return QByteArrayLiteral("# TESTENDE = ") + TestEndKey(reason).toLatin1() + QByteArrayLiteral("\r\n");
}

TTestEndReason TestEndInFile(const QByteArray& text)
{
    // Only after the last line "ENDE": a row section never holds the comment.
    static const QByteArray key = QByteArrayLiteral("# TESTENDE = ");
    qsizetype ende = -1;
    for (qsizetype at = text.lastIndexOf("ENDE"); at >= 0; at = text.lastIndexOf("ENDE", at - 1)) {
        const bool lineStart = at == 0 || text[at - 1] == '\n';
        const qsizetype after = at + 4;
        const bool lineEnd = after == text.size() || text[after] == '\r' || text[after] == '\n';
        if (lineStart && lineEnd) {
            ende = after;
            break;
        }
    }
    if (ende < 0)
        return TTestEndReason::Unknown;
    const qsizetype at = text.indexOf(key, ende);
    // The comment must open its line. Reading at - 1 is in range, because the search began at
    // ende, which is at least 4.
    if (at < 0 || text[at - 1] != '\n')
        return TTestEndReason::Unknown;
    qsizetype end = text.indexOf('\n', at);
    if (end < 0)
        end = text.size();
    // For "# TESTENDE = PC" CR LF the prefix takes 13 of the 16 bytes before the LF, which leaves
    // "PC" and the CR; TestEndFromKey() trims the CR.
    return TestEndFromKey(QString::fromLatin1(text.mid(at + key.size(), end - at - key.size())));
}
