/*
 * Opens the log afresh and the data file for appending, and sends every write through
 * writeChecked, which flushes it at once. Each file has its own failure flag, so the callback set
 * by setWriteFailureReport hears only that file's first failed write, and a callback set later
 * misses failures already flagged. writeLogLine and writeLogText do nothing until createLog has
 * opened the log.
 */
#include "core/LogFiles.h"

#include "core/RunTimeError.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace {
const QByteArray LineEnd = "\r\n";

QByteArray startBlock(const QString& startLine) {
    // The start line and an empty line, each ended by CR LF, in the local 8-bit encoding.
    return startLine.toLocal8Bit() + LineEnd + LineEnd;
}

QString fullPath(const QString& path) {
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}
} // namespace

QString LogFiles::logFileName(const QString& pidText) {
    return QStringLiteral("LogFile-") + pidText + QStringLiteral(".TXT");
}

QString LogFiles::dataFileName(const QString& pidText) {
    return QStringLiteral("DataFile-") + pidText + QStringLiteral(".csv");
}

QString LogFiles::startLine(const QString& versionStr) {
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    return QStringLiteral("Program Start on ") + locale.toString(now.date(), QLocale::ShortFormat) +
           QLatin1Char(' ') + locale.toString(now.time(), QLocale::LongFormat) +
           QStringLiteral(" App Version: ") + versionStr;
}

void LogFiles::createLog(const QString& path, const QString& startLine) {
    // QFile does not take a new name while open, so any earlier file is closed first.
    m_log.close();
    m_log.setFileName(path);
    if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw RunTimeError{QStringLiteral("Unable to create the log file %1: %2")
                               .arg(fullPath(path), m_log.errorString())};
    writeLogText(startBlock(startLine));
}

void LogFiles::openData(const QString& path, const QString& startLine) {
    m_data.close();
    m_data.setFileName(path);
    // Append when the file can be appended to; otherwise start it afresh, as a new data file.
    if (!m_data.open(QIODevice::WriteOnly | QIODevice::Append) &&
        !m_data.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw RunTimeError{QStringLiteral("Unable to open the data file %1: %2")
                               .arg(fullPath(path), m_data.errorString())};
    // Since the data file is not truncated, each start adds a new start block after those of
    // earlier runs.
    writeChecked(m_data, startBlock(startLine), m_dataWriteFailed);
}

void LogFiles::writeLogLine(const QString& line) {
    writeLogText(line.toLocal8Bit() + LineEnd);
}

void LogFiles::writeLogText(const QByteArray& text) {
    // A log that could not be created has been reported once at start-up; later writes are
    // skipped so a stream of received data cannot turn into a stream of error boxes.
    if (!m_log.isOpen()) return;
    writeChecked(m_log, text, m_logWriteFailed);
}

void LogFiles::writeChecked(QFile& file, const QByteArray& text, bool& failureReported) {
    // A short write and a failed flush both count as failure.
    const bool written = file.write(text) == text.size() && file.flush();
    if (written || failureReported) return;
    // Set before the callback is checked, so a failure with no callback set is never reported
    // later either; the flag is not cleared when the file is reopened.
    failureReported = true;
    if (m_reportWriteFailure)
        m_reportWriteFailure(QStringLiteral("Unable to write to %1: %2")
                                 .arg(fullPath(file.fileName()), file.errorString()));
}

void LogFiles::close() {
    m_log.close();
    m_data.close();
}
