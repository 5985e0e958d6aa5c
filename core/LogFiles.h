#pragma once

#include <QFile>
#include <QString>

#include <functional>

// The log file ("LogFile-<PID>.TXT", rewritten at each start) and the data file
// ("DataFile-<PID>.csv", appended), both in the current folder, open from start-up to close.
// Lines end in CR LF.
class LogFiles {
public:
    static QString logFileName(const QString& pidText);
    static QString dataFileName(const QString& pidText);
    // "Program Start on <short date> <long time> App Version: <version>", in the user's locale.
    static QString startLine(const QString& versionStr);

    // Creates the log file empty and writes the start line and an empty line. Throws
    // RunTimeError, naming the file's full path, when it cannot be created; later log writes
    // are then skipped.
    void createLog(const QString& path, const QString& startLine);
    // Opens the data file for appending (creating it when that fails) and writes the start line
    // and an empty line. Throws RunTimeError, naming the full path, when it cannot be opened.
    void openData(const QString& path, const QString& startLine);

    // Told the first failed write of each file (a full disk, a vanished folder), once; the
    // program goes on without it.
    void setWriteFailureReport(std::function<void(const QString&)> report) {
        m_reportWriteFailure = std::move(report);
    }

    bool logOpen() const { return m_log.isOpen(); }
    QString logPath() const { return m_log.fileName(); }

    // Writes one line to the log file. Each call reaches the disk before it returns.
    void writeLogLine(const QString& line);
    // Writes text as it stands (it carries its own line ends) in one write, then flushes.
    void writeLogText(const QByteArray& text);

    // Closes both files; errors are ignored.
    void close();

private:
    void writeChecked(QFile& file, const QByteArray& text, bool& failureReported);

    QFile m_log;
    QFile m_data;
    bool m_logWriteFailed = false;
    bool m_dataWriteFailed = false;
    std::function<void(const QString&)> m_reportWriteFailure;
};
