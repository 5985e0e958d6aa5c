#pragma once

#include <QObject>

// Ctrl-C for a command that must end its work cleanly. The system's handler (SIGINT on POSIX,
// the console control handler on Windows) only leaves a notice that the event loop picks up to
// emit interrupted(). After the first Ctrl-C the default action is back, so a second one ends
// the process at once. One watcher at a time.
class InterruptWatcher : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    // The handler that was there before comes back.
    ~InterruptWatcher() override;

signals:
    void interrupted();

private:
    void onNotified();

    QObject* m_notifier = nullptr; // the event loop's watch on the system's notice
};
