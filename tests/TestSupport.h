#pragma once

#include "core/Prompts.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <ostream>
#include <vector>

// gtest prints QString and QByteArray readably with these.
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QByteArray& bytes, std::ostream* os);

// "FF FF 20 02 00 11 FE" -> bytes.
QByteArray hexBytes(const char* spacedHex);

// Answers every message box at once and remembers what was shown.
class RecordingPrompts : public platform::Prompts {
public:
    struct Shown {
        Kind kind;
        QString text;
    };
    void showMessage(Kind kind, const QString& text) override { shown.push_back({kind, text}); }
    std::vector<Shown> shown;
};

// Handles events until `done` is true or `timeoutMs` of real time have passed (a safety net
// against a hanging test, not a measurement). Returns `done()`.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);
