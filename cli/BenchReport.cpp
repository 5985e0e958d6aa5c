/*
 * Turns each finished board's record into one result line, either text or compact JSON, and writes
 * it to the output stream and, once openLog has succeeded, to the log file as well. add is the
 * path each record takes: it counts the board by outcome, adds its time to the total, formats the
 * record and writes it. printSummary then reports the counts and the average time per board from
 * the same totals. exitCode gives the run's overall result from those counts.
 */
#include "cli/BenchReport.h"

#include "cli/ExitCodes.h"
#include "platform/DiskFlush.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdlib>

namespace {

// Text form with one decimal, e.g. 1234 ms gives "1.2".
QString seconds(qint64 ms) {
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

// Numeric form for JSON, rounded to tenths: 1250 ms gives qRound(12.5) = 13, then 1.3.
double secondsValue(qint64 ms) {
    return qRound(double(ms) / 100.0) / 10.0;
}

// Skipped breaks out to the final return, which also answers for any value outside the listed
// cases.
QString outcomeText(JobRecord::Outcome outcome) {
    switch (outcome) {
    case JobRecord::Outcome::Ok:
        return QStringLiteral("ok");
    case JobRecord::Outcome::Failed:
        return QStringLiteral("failed");
    case JobRecord::Outcome::Interrupted:
        return QStringLiteral("interrupted");
    case JobRecord::Outcome::Skipped:
        break;
    }
    return QStringLiteral("skipped");
}

// How a flash's verify went, for the line and JSON; empty for a job that says nothing of it.
QString verifyText(JobRecord::Verify verify) {
    switch (verify) {
    case JobRecord::Verify::Passed:
        return QStringLiteral("passed");
    case JobRecord::Verify::Failed:
        return QStringLiteral("failed");
    case JobRecord::Verify::NotRun:
        return QStringLiteral("not run");
    case JobRecord::Verify::NotSaid:
        break;
    }
    return {};
}

QString boardOutcomeText(BoardRecord::Outcome outcome) {
    switch (outcome) {
    case BoardRecord::Outcome::Done:
        return QStringLiteral("done");
    case BoardRecord::Outcome::Failed:
        return QStringLiteral("failed");
    case BoardRecord::Outcome::Interrupted:
        break;
    }
    return QStringLiteral("interrupted");
}

// "2025-03-04 09:05:07+01:00": a log read in another time zone, or across a change of daylight
// saving time, still says when.
QString timeWithOffset(const QDateTime& time) {
    // offsetFromUtc is in seconds; the sign is taken apart from the magnitude, e.g. -12600 s gives
    // 210 minutes and so "-03:30".
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral("%1%2:%3")
               .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
               .arg(minutes / 60, 2, 10, QLatin1Char('0'))
               .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

// Fields are joined by two spaces: time, serial number or "-", path, one field per job, then the
// board's outcome with its time.
QString resultLine(const BoardRecord& record) {
    QStringList fields{timeWithOffset(record.time),
                       record.serialNumber.isEmpty() ? QStringLiteral("-") : record.serialNumber,
                       record.path};
    for (const JobRecord& job : record.jobs) {
        QString field = job.name;
        if (!job.file.isEmpty())
            field += QLatin1Char(' ') + job.file + QLatin1Char(' ') + job.crc32;
        field += QLatin1Char(' ') + outcomeText(job.outcome);
        if (job.outcome != JobRecord::Outcome::Skipped)
            field += QLatin1Char(' ') + seconds(job.ms) + QStringLiteral(" s");
        // The verify note appears only for a job that ran and has something to say about it;
        // NotRun reads "(not verified)" rather than "(verify not run)".
        if (job.outcome != JobRecord::Outcome::Skipped && job.verify != JobRecord::Verify::NotSaid)
            field += job.verify == JobRecord::Verify::NotRun
                         ? QStringLiteral(" (not verified)")
                         : QStringLiteral(" (verify %1)").arg(verifyText(job.verify));
        if (!job.backup.isEmpty()) field += QStringLiteral(" backup ") + job.backup;
        fields << field;
    }
    switch (record.outcome()) {
    case BoardRecord::Outcome::Done:
        fields << QStringLiteral("passed %1 s").arg(seconds(record.ms));
        break;
    case BoardRecord::Outcome::Failed:
        fields << QStringLiteral("FAILED %1 s: %2").arg(seconds(record.ms), record.result.message);
        break;
    case BoardRecord::Outcome::Interrupted:
        fields << QStringLiteral("INTERRUPTED %1 s: %2")
                      .arg(seconds(record.ms), record.result.message);
        break;
    }
    return fields.join(QStringLiteral("  "));
}

// Carries the same facts as resultLine; a missing serial number becomes JSON null instead of "-",
// and seconds are numbers.
QJsonObject resultObject(const BoardRecord& record) {
    QJsonArray jobs;
    for (const JobRecord& job : record.jobs) {
        QJsonObject object{{"job", job.name}, {"outcome", outcomeText(job.outcome)}};
        if (!job.file.isEmpty()) {
            object["file"] = job.file;
            object["crc32"] = job.crc32;
        }
        if (job.outcome != JobRecord::Outcome::Skipped) object["seconds"] = secondsValue(job.ms);
        if (job.outcome != JobRecord::Outcome::Skipped && job.verify != JobRecord::Verify::NotSaid)
            object["verify"] = verifyText(job.verify);
        if (!job.backup.isEmpty()) object["backup"] = job.backup;
        jobs.append(object);
    }
    // Converting to the time's own offset makes the ISO string carry that offset, e.g. "+01:00",
    // as the text line does.
    QJsonObject object{
        {"time", record.time.toOffsetFromUtc(record.time.offsetFromUtc()).toString(Qt::ISODate)},
        {"serialNumber",
         record.serialNumber.isEmpty() ? QJsonValue() : QJsonValue(record.serialNumber)},
        {"path", record.path},
        {"jobs", jobs},
        {"outcome", boardOutcomeText(record.outcome())},
        {"passed", record.passed()},
        {"seconds", secondsValue(record.ms)}};
    // A message and exit code are added only for failed or interrupted boards.
    if (!record.passed()) {
        object["message"] = record.result.message;
        object["exitCode"] = record.result.code;
    }
    return object;
}

// An interrupted board is told from a failed one only by its exit code.
BoardRecord::Outcome BoardRecord::outcome() const {
    if (result.ok()) return Outcome::Done;
    return result.code == exit_code::Interrupted ? Outcome::Interrupted : Outcome::Failed;
}

bool BenchReport::openLog(const QString& path, QString* error) {
    m_log.setFileName(path);
    // Append mode keeps the lines of earlier runs; on failure the error text goes through the
    // pointer, which must not be null.
    if (m_log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return true;
    *error = m_log.errorString();
    return false;
}

void BenchReport::write(const QString& line) {
    // The output always gets the line; the log gets it only if openLog succeeded.
    m_out << line << Qt::endl;
    if (!m_log.isOpen()) return;
    m_log.write(line.toUtf8() + '\n');
    // On the disk before the next board: a bench that crashes or loses power keeps its record.
    platform::flushToDisk(m_log);
}

int BenchReport::exitCode() const {
    // A single interrupted board makes the whole run end as Interrupted, even when others failed.
    return m_interrupted > 0 ? exit_code::Interrupted : m_firstFailure;
}

void BenchReport::add(const BoardRecord& record) {
    switch (record.outcome()) {
    case BoardRecord::Outcome::Done:
        ++m_done;
        break;
    case BoardRecord::Outcome::Failed:
        ++m_failed;
        // Only the first failure's code is kept, with 0 taken to mean no failure has been seen
        // yet.
        if (m_firstFailure == 0) m_firstFailure = record.result.code;
        break;
    case BoardRecord::Outcome::Interrupted:
        ++m_interrupted;
        break;
    }
    // Time is added for every outcome, interrupted boards included, so they count toward the
    // average.
    m_totalMs += record.ms;
    write(m_json ? compact(resultObject(record)) : resultLine(record));
}

void BenchReport::printSummary() {
    // Zero boards gives an average of 0 instead of dividing by zero; e.g. 30500 ms over 3 boards
    // gives 10166 ms, shown as "10.2".
    const qint64 averageMs = boards() > 0 ? m_totalMs / boards() : 0;
    if (m_json)
        return write(compact(
            QJsonObject{{"summary", QJsonObject{{"done", m_done},
                                                {"failed", m_failed},
                                                {"interrupted", m_interrupted},
                                                {"averageSeconds", secondsValue(averageMs)}}}}));
    // The interrupted count appears only when some board was interrupted, e.g. "2 done, 1 failed,
    // 10.2 s per board on average".
    const QString interrupted =
        m_interrupted > 0 ? QStringLiteral("%1 interrupted, ").arg(m_interrupted) : QString();
    write(QStringLiteral("%1 done, %2 failed, %3%4 s per board on average")
              .arg(m_done)
              .arg(m_failed)
              .arg(interrupted, seconds(averageMs)));
}
