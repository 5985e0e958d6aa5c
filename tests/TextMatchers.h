#pragma once

#include <gmock/gmock.h>

#include <QRegularExpression>
#include <QString>

#include <string>

// The whole text matches `pattern`, read as Qt reads regular expressions, which is the same on
// every system (gtest's own MatchesRegex knows only a small subset on Windows).
MATCHER_P(FullyMatches, pattern, "fully matches " + std::string(pattern)) {
    const QRegularExpression expression(
        QRegularExpression::anchoredPattern(QString::fromStdString(std::string(pattern))));
    return expression.match(QString::fromStdString(std::string(arg))).hasMatch();
}
