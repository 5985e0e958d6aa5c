/*
 * Trims, then parses in base 10: " 12 " gives 12, while "0x1F" throws RunTimeError.
 */
#include "core/RunTimeError.h"

int StrToInt(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) throw RunTimeError{QStringLiteral("'%1' is not a valid integer value").arg(text)};
    return value;
}
