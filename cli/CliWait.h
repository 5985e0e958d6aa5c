#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <vector>

// How a step of a command ended: exit code 0, or another exit code (cli/ExitCodes.h) with the
// one-line message that says why.
struct StepResult {
    int code = 0;
    QString message;
    bool ok() const { return code == 0; }
};
using StepDone = std::function<void(const StepResult&)>;

// One wait of a command: for the signals it watches to decide, or for its deadline. Nothing
// blocks: the wait is a set of connections and a timer, and the command goes on from the event
// loop. It ends once: the connections are cut, the deadline stops, and `done` runs after the
// handler that ended it has returned, so a command never goes on inside the stack of the
// operation that emitted the deciding signal, whether that signal came at once or later.
class CliWait : public QObject {
public:
    explicit CliWait(QObject* parent = nullptr);

    // Starts a wait; `done` gets its result. A wait still running is abandoned first.
    void begin(StepDone done);
    // Ends the wait with `result` after `ms` unless it has ended before.
    void setDeadline(int ms, StepResult result);
    // While the wait runs, each emission of `signal` calls `slot`, which may end it.
    template <typename Sender, typename Signal, typename Slot>
    void watch(const Sender* sender, Signal signal, Slot slot) {
        m_connections.push_back(QObject::connect(sender, signal, this, std::move(slot)));
    }
    // Ends the wait with `result`; nothing when it is not running.
    void end(const StepResult& result);
    // Cuts the wait off: its `done` never runs, not even one already on its way.
    void abandon();
    bool running() const { return bool(m_done); }

private:
    void release();

    StepDone m_done;
    QTimer m_deadline;
    StepResult m_deadlineResult;
    std::vector<QMetaObject::Connection> m_connections;
    quint64 m_generation = 0; // a `done` on its way runs only if no abandon came after it
};
