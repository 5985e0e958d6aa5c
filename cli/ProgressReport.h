#pragma once

#include <QString>
#include <QTextStream>

#include <deque>
#include <functional>
#include <optional>

// Progress of a long command (erase, program, verify, store) on stderr. On a terminal one line
// is drawn again and again, at most every RedrawMs and always at a stage's end: a bar with the
// count, the rate in bytes per second and the time left. Elsewhere (a log, a pipe) a plain line at
// every tenth, so a log stays short and readable, each with the rate once there is one. The rate is
// taken over the last few seconds, so it neither jumps with every packet nor lags behind a change
// of pace; time comes from `nowMs`, a steady clock in milliseconds.
class ProgressReport {
public:
    ProgressReport(QTextStream& err, bool terminal, std::function<qint64()> nowMs)
        : m_err(err), m_terminal(terminal), m_nowMs(std::move(nowMs)) {}

    static constexpr qint64 RateWindowMs = 3000;
    // A terminal line is drawn again at most this often: faster than the eye reads it costs
    // only the terminal's time.
    static constexpr qint64 RedrawMs = 100;

    // `done` of `total` items of `stage`, each of `bytesPerItem` bytes (0: not a stage of bytes,
    // shown without a rate); a total of 0 or less: `done` items of an unknown number (a line at
    // every tenth item off a terminal). A new stage starts its own line and its own rate.
    void update(const QString& stage, int done, int total, double bytesPerItem = 0);
    // Ends a line that is being drawn, so the next message starts on a line of its own.
    void endLine();

private:
    // Items per second over the window; nullopt before a first item and some time.
    std::optional<double> itemsPerSecond() const;
    // Draws `line` over the terminal line now.
    void draw(const QString& line, qint64 now);

    struct Sample {
        qint64 ms;
        int done;
    };

    QTextStream& m_err;
    const bool m_terminal;
    const std::function<qint64()> m_nowMs;
    QString m_stage;
    int m_lastTenth = -1;
    bool m_lineOpen = false;
    std::optional<qint64> m_drawnMs; // when the terminal line was last drawn
    QString m_undrawn;               // the newest terminal line not drawn yet
    // The newest sample as old as the window, or the stage's first, and every one after it.
    std::deque<Sample> m_samples;
};

// The terminal line for `done` of `total` items of `stage` at `itemsPerSecond`, each of
// `bytesPerItem` bytes, for example
// "Programming [#####...............]  123/495  12.5 kB/s  0:02 left".
QString progressBarLine(const QString& stage, int done, int total,
                        std::optional<double> itemsPerSecond, double bytesPerItem);
// "512 B/s", "12.5 kB/s", "1.2 MB/s"
QString byteRate(double bytesPerSecond);
// The line for `done` items of an unknown number, for example "Retrieving: 12 received".
QString progressCountLine(const QString& stage, int done);
