#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTextStream>

// Progress of a long command (erase, program, verify, store) on stderr. On a terminal one line
// is drawn again and again: a bar with the count, the rate and the time left. Elsewhere (a log,
// a pipe) a plain line at every tenth, so a log stays short and readable.
class ProgressReport {
public:
    ProgressReport(QTextStream& err, bool terminal) : m_err(err), m_terminal(terminal) {}

    // `done` of `total` items of `stage`; a total of 0 or less: `done` items of an unknown
    // number (a line at every tenth item off a terminal). A new stage starts its own line and
    // its own clock.
    void update(const QString& stage, int done, int total);
    // Ends a line that is being drawn, so the next message starts on a line of its own.
    void endLine();

private:
    QTextStream& m_err;
    const bool m_terminal;
    QString m_stage;
    int m_lastTenth = -1;
    bool m_lineOpen = false;
    QElapsedTimer m_clock;
};

// The terminal line for `done` of `total` items of `stage` after `elapsedMs` of it, for example
// "Programming [#####...............]  123/495  250/s  0:02 left".
QString progressBarLine(const QString& stage, int done, int total, qint64 elapsedMs);
// The line for `done` items of an unknown number, for example "Retrieving: 12 received".
QString progressCountLine(const QString& stage, int done);
