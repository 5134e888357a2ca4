#include "core/errors.h"

int StrToInt(const QString& text)
{
    bool ok = false;
    int value = 0;
    // QString::toInt accepts surrounding blanks; the strict form does not.
    if (!text.isEmpty() && !text.front().isSpace() && !text.back().isSpace())
        value = text.toInt(&ok, 10);
    if (!ok)
        throw TConvertError(QStringLiteral("\u201E%1\u201C ist kein gültiger ganzzahliger Wert.").arg(text));
    return value;
}
