#include "platform/HidTrace.h"

#include <QDateTime>

namespace platform {

HidTrace::HidTrace(const QString& path) : m_file(path) {
    m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

void HidTrace::record(Direction direction, const QString& deviceName, const QByteArray& bytes) {
    if (!m_file.isOpen()) return;
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + u' ' +
                         formatEntry(direction, deviceName, bytes) + u'\n';
    m_file.write(line.toUtf8());
    // Service staff read the trace after something went wrong, often a crash: every line
    // must already be with the system when the next report is handled.
    m_file.flush();
}

QString HidTrace::formatEntry(Direction direction, const QString& deviceName,
                              const QByteArray& bytes) {
    QString entry = (direction == Direction::Out ? QStringLiteral("OUT ") : QStringLiteral("IN ")) +
                    deviceName + u':';
    if (!bytes.isEmpty()) entry += u' ' + QString::fromLatin1(bytes.toHex(' ').toUpper());
    return entry;
}

QString HidTrace::deviceName(const QString& productName, quint16 vendorId, quint16 productId) {
    if (!productName.isEmpty()) return productName;
    return QStringLiteral("%1:%2")
        .arg(vendorId, 4, 16, QLatin1Char('0'))
        .arg(productId, 4, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace platform
