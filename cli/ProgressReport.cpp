/*
 * Turns each update() into either one terminal line drawn over itself or occasional plain lines on
 * the error stream. update() keeps a deque of (time, done) samples per stage, and itemsPerSecond()
 * takes the rate between its oldest and newest sample. draw() limits how often the terminal line
 * is redrawn and keeps the newest skipped line in m_undrawn. endLine() closes the line, and
 * update() calls it itself on a new stage and at a stage's last item.
 */
#include "cli/ProgressReport.h"

namespace {

constexpr int BarWidth = 20;

QString minutesAndSeconds(qint64 seconds) {
    // Whole minutes and two-digit seconds, so 125 gives 2:05; the minutes are not wrapped at an
    // hour.
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString progressCountLine(const QString& stage, int done) {
    return QStringLiteral("%1: %2 received").arg(stage).arg(done);
}

QString byteRate(double bytesPerSecond) {
    // The limits sit where rounding would reach the next unit: 999.5 shows as 1.0 kB/s, not 1000
    // B/s, and 999950 shows as 1.0 MB/s, not 1000.0 kB/s.
    if (bytesPerSecond < 999.5) return QStringLiteral("%1 B/s").arg(qRound(bytesPerSecond));
    if (bytesPerSecond < 999950)
        return QStringLiteral("%1 kB/s").arg(bytesPerSecond / 1e3, 0, 'f', 1);
    return QStringLiteral("%1 MB/s").arg(bytesPerSecond / 1e6, 0, 'f', 1);
}

QString progressBarLine(const QString& stage, int done, int total,
                        std::optional<double> itemsPerSecond, double bytesPerItem) {
    // The product is taken in qint64 so done*20 cannot overflow an int. For example 123 of 495
    // gives 2460/495 = 4 marks.
    const int filled = total > 0 ? int(qint64(done) * BarWidth / total) : BarWidth;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(BarWidth - filled, '.');
    const int countWidth = int(QString::number(total).size());
    QString line = QStringLiteral("%1 [%2] %3/%4").arg(stage, bar).arg(done, countWidth).arg(total);
    if (bytesPerItem <= 0) return line;
    if (itemsPerSecond && *itemsPerSecond > 0) {
        // The items left divided by the rate, rounded to whole seconds: 372 left at 150 items/s
        // gives 2.48 + 0.5, so 2 s.
        const qint64 leftSeconds = qint64((total - done) / *itemsPerSecond + 0.5);
        line += QStringLiteral("  %1  %2 left")
                    .arg(byteRate(*itemsPerSecond * bytesPerItem), minutesAndSeconds(leftSeconds));
    } else {
        line += QStringLiteral("  -- B/s  -:-- left");
    }
    return line;
}

std::optional<double> ProgressReport::itemsPerSecond() const {
    if (m_samples.size() < 2) return std::nullopt;
    const Sample& first = m_samples.front();
    const Sample& last = m_samples.back();
    if (last.ms <= first.ms || last.done <= first.done) return std::nullopt;
    return (last.done - first.done) * 1000.0 / double(last.ms - first.ms);
}

void ProgressReport::update(const QString& stage, int done, int total, double bytesPerItem) {
    const qint64 now = m_nowMs();
    if (stage != m_stage) {
        endLine();
        m_stage = stage;
        m_lastTenth = -1;
        m_samples.clear();
    }
    m_samples.push_back({now, done});
    // Drops the oldest sample while the second one is already at least RateWindowMs old, so the
    // rate spans a little over the window. At least two samples are always kept.
    while (m_samples.size() > 2 && m_samples[1].ms <= now - RateWindowMs)
        m_samples.pop_front();

    if (total <= 0) {
        // Nothing tells how many will come (a retrieve): a count, never a percentage, which
        // would say "100%" before the first item arrived.
        if (m_terminal) {
            draw(progressCountLine(stage, done), now);
        } else if (done % 10 == 0 && done != m_lastTenth) {
            m_lastTenth = done;
            m_err << progressCountLine(stage, done) << Qt::endl;
        }
        return;
    }
    if (m_terminal) {
        const QString line = progressBarLine(stage, done, total, itemsPerSecond(), bytesPerItem);
        if (done >= total) {
            m_undrawn = line;
            return endLine();
        }
        draw(line, now);
        return;
    }
    // Integer tenths, so 49 of 100 gives 4, printed as 40%. Each tenth is printed once.
    const int tenth = done * 10 / total;
    if (tenth == m_lastTenth) return;
    m_lastTenth = tenth;
    m_err << stage << ' ' << tenth * 10 << '%';
    if (const std::optional<double> rate = itemsPerSecond(); rate && bytesPerItem > 0)
        m_err << "  " << byteRate(*rate * bytesPerItem);
    m_err << Qt::endl;
}

void ProgressReport::draw(const QString& line, qint64 now) {
    // Within RedrawMs of the last draw the line is only kept. The first draw, and the first after
    // endLine(), goes through at once.
    if (m_drawnMs && now - *m_drawnMs < RedrawMs && m_lineOpen) {
        m_undrawn = line;
        return;
    }
    // Pad over whatever a longer line before it left on screen.
    m_err << '\r' << line.leftJustified(79) << Qt::flush;
    m_drawnMs = now;
    m_undrawn.clear();
    m_lineOpen = true;
}

void ProgressReport::endLine() {
    // The line ends as it stands last, whatever was left undrawn.
    if (!m_undrawn.isEmpty()) m_err << '\r' << m_undrawn.leftJustified(79);
    // With nothing open and nothing kept back, no empty line is printed.
    if (!m_lineOpen && m_undrawn.isEmpty()) return;
    m_undrawn.clear();
    m_err << Qt::endl;
    m_lineOpen = false;
}
