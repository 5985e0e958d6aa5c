#pragma once

#include <QObject>

class QSocketNotifier;

// Ctrl-C for a command that must end its work cleanly. The SIGINT handler only writes a byte
// into a pipe; the event loop reads it and emits interrupted(). After the first Ctrl-C the
// default action is back, so a second one ends the process at once. One watcher at a time.
class InterruptWatcher : public QObject {
    Q_OBJECT
public:
    explicit InterruptWatcher(QObject* parent = nullptr);
    // The handler that was there before comes back.
    ~InterruptWatcher() override;

signals:
    void interrupted();

private:
    void onReadable();

    QSocketNotifier* m_notifier = nullptr;
};
