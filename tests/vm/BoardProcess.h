#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// uhid_board run as a child process and driven through its standard input: each call returns
// once the board has confirmed that the kernel device exists or is gone.
class BoardProcess {
public:
    ~BoardProcess();

    // Starts the board with `arguments`; true once its device is plugged in.
    bool start(const QString& program, const QStringList& arguments = {});
    bool unplug();
    bool plug();
    // Asks the board to stop; true when it did so cleanly.
    bool stop();

private:
    bool command(const QByteArray& line, const QByteArray& confirmation);
    // Waits for `line` among the board's output lines not yet consumed.
    bool waitForLine(const QByteArray& line);

    QProcess m_process;
    QByteArray m_unread;
};
