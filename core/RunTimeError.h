#pragma once

#include <QString>

// An error of the run time (a file that cannot be created, text that is not a number). It ends
// the action that raised it and is shown to the user with its own text.
struct RunTimeError {
    QString message;
    // Where the text came from, when that was a setting: "\"Vendor ID\" in [Setup] of <file>".
    QString setting = {};
};

// Converts decimal integer text as the settings hold it; throws RunTimeError otherwise.
int StrToInt(const QString& text);
