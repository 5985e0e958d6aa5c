#pragma once

#include "core/Prompts.h"

#include <QByteArray>
#include <QString>

#include <deque>
#include <functional>
#include <ostream>
#include <vector>

// gtest prints QString and QByteArray readably with these.
void PrintTo(const QString& text, std::ostream* os);
void PrintTo(const QByteArray& bytes, std::ostream* os);

// "FF FF 20 02 00 11 FE" -> bytes.
QByteArray hexBytes(const char* spacedHex);

// Answers every message box and file dialog at once and remembers what was asked. Boxes are
// recorded in `shown` in order; `blocking` tells whether the caller waited for the answer.
// Questions and dialogs take the next scripted answer: OK and a cancelled dialog when none is
// left.
class RecordingPrompts : public platform::Prompts {
public:
    struct Shown {
        Kind kind;
        QString text;
        bool blocking = true;
        Default preselected = Default::Ok; // of a question
    };
    struct FileDialog {
        QString title;
        QString folder;
        QString filter;
    };

    void showMessage(Kind kind, const QString& text) override {
        shown.push_back({kind, text});
        runWhileOpen();
    }
    void postMessage(Kind kind, const QString& text) override {
        shown.push_back({kind, text, false});
    }
    bool askOkCancel(Kind kind, const QString& text, Default preselected) override {
        shown.push_back({kind, text, true, preselected});
        return takeNext(okCancelAnswers, true);
    }
    SaveAnswer askSaveDiscardCancel(const QString& text) override {
        shown.push_back({Kind::Confirmation, text});
        return takeNext(saveAnswers, SaveAnswer::Cancel);
    }
    QString getOpenFileName(const QString& title, const QString& folder,
                            const QString& filter) override {
        fileDialogs.push_back({title, folder, filter});
        return takeNext(fileAnswers, QString());
    }
    QString getSaveFileName(const QString& title, const QString& folder, const QString& filter,
                            const QString& /*defaultSuffix*/) override {
        fileDialogs.push_back({title, folder, filter});
        return takeNext(fileAnswers, QString());
    }
    // The filter chosen is the next of filterAnswers, the first one offered when there is none.
    SaveChoice getSaveFileNameAndFilter(const QString& title, const QString& folder,
                                        const QStringList& filters) override {
        fileDialogs.push_back({title, folder, filters.join(QLatin1String(";;"))});
        const QString path = takeNext(fileAnswers, QString());
        return {path, takeNext(filterAnswers, filters.value(0))};
    }

    std::vector<Shown> shown;
    std::vector<FileDialog> fileDialogs;
    std::deque<bool> okCancelAnswers;   // true: OK
    std::deque<SaveAnswer> saveAnswers; // Cancel when none is left
    std::deque<QString> fileAnswers;    // the chosen path; empty: cancelled
    std::deque<QString> filterAnswers;  // the filter chosen in a dialog that offers several
    // What the user does while the next blocking box is open: run inside an event loop of the
    // box's own, as a modal box runs one. A posted box leaves it to the test.
    std::function<void()> whileOpen;

private:
    void runWhileOpen();
    template <typename T> static T takeNext(std::deque<T>& answers, T otherwise) {
        if (answers.empty()) return otherwise;
        T answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class QTimer;

// Fires a running timer as the end of its period would, without waiting for it. Returns false,
// doing nothing, when the timer is not running.
bool fireTimer(QTimer& timer);

// Handles events until `done` is true or `timeoutMs` of real time have passed (a safety net
// against a hanging test, not a measurement). Returns `done()`.
bool processEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);
