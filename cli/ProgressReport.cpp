#include "cli/ProgressReport.h"

namespace {

constexpr int BarWidth = 20;

QString minutesAndSeconds(qint64 seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

QString progressCountLine(const QString& stage, int done) {
    return QStringLiteral("%1: %2 received").arg(stage).arg(done);
}

QString progressBarLine(const QString& stage, int done, int total, qint64 elapsedMs) {
    const int filled = total > 0 ? int(qint64(done) * BarWidth / total) : BarWidth;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(BarWidth - filled, '.');
    const int countWidth = int(QString::number(total).size());
    QString line = QStringLiteral("%1 [%2] %3/%4").arg(stage, bar).arg(done, countWidth).arg(total);
    // Rate and time left need a first item and some time to mean anything.
    if (done > 0 && elapsedMs > 0) {
        const double perSecond = done * 1000.0 / double(elapsedMs);
        const qint64 leftSeconds = qint64((total - done) / perSecond + 0.5);
        line += QStringLiteral("  %1/s  %2 left")
                    .arg(qRound(perSecond))
                    .arg(minutesAndSeconds(leftSeconds));
    } else {
        line += QStringLiteral("  --/s  -:-- left");
    }
    return line;
}

void ProgressReport::update(const QString& stage, int done, int total) {
    if (stage != m_stage) {
        endLine();
        m_stage = stage;
        m_lastTenth = -1;
        m_clock.start();
    }
    if (total <= 0) {
        // Nothing tells how many will come (a retrieve): a count, never a percentage, which
        // would say "100%" before the first item arrived.
        if (m_terminal) {
            m_err << '\r' << progressCountLine(stage, done).leftJustified(79) << Qt::flush;
            m_lineOpen = true;
        } else if (done % 10 == 0 && done != m_lastTenth) {
            m_lastTenth = done;
            m_err << progressCountLine(stage, done) << Qt::endl;
        }
        return;
    }
    if (m_terminal) {
        // Pad over whatever a longer line before it left on screen.
        m_err << '\r' << progressBarLine(stage, done, total, m_clock.elapsed()).leftJustified(79)
              << Qt::flush;
        m_lineOpen = true;
        if (done >= total) endLine();
        return;
    }
    const int tenth = done * 10 / total;
    if (tenth == m_lastTenth) return;
    m_lastTenth = tenth;
    m_err << stage << ' ' << tenth * 10 << '%' << Qt::endl;
}

void ProgressReport::endLine() {
    if (!m_lineOpen) return;
    m_err << Qt::endl;
    m_lineOpen = false;
}
