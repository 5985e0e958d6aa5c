#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace platform {

// The wire trace (--trace FILE): one line per report written or received,
//   <ISO time with milliseconds> <OUT|IN> <device name>: <bytes in upper-case hex>
// A received report is traced with its report ID first, as it came off the wire.
class HidTrace {
public:
    enum class Direction { Out, In };

    // Opens (truncates) the file. isOpen() tells whether that worked.
    explicit HidTrace(const QString& path);

    bool isOpen() const { return m_file.isOpen(); }
    QString errorString() const { return m_file.errorString(); }

    void record(Direction direction, const QString& deviceName, const QByteArray& bytes);

    // The line record() writes, without its time stamp and line end.
    static QString formatEntry(Direction direction, const QString& deviceName,
                               const QByteArray& bytes);

    // The name a device goes by in the trace: its product name, or "VID:PID" in upper-case
    // hexadecimal when it has none.
    static QString deviceName(const QString& productName, quint16 vendorId, quint16 productId);

private:
    QFile m_file;
};

} // namespace platform
