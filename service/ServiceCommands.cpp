#include "service/ServiceCommands.h"

#include "core/Console.h"
#include "device/DeviceLink.h"

ServiceCommands::ServiceCommands(DeviceLink& link, Console& console, SerialNumberDatabase database)
    : m_link(link), m_console(console), m_database(std::move(database)) {}

QByteArray ServiceCommands::serialNumberPayload(const QString& serialNumber) {
    QByteArray payload;
    for (QChar c : serialNumber.left(SerialNumberDatabase::SerialNumberLength))
        payload.append(char(c.unicode() & 0xFF));
    return payload;
}

ServiceCommands::SetResult ServiceCommands::setSerialNumber(bool fromDatabase,
                                                            const QString& editText) {
    QString serialNumber = editText;
    if (fromDatabase) {
        // The database refuses a number of the wrong length before using it up.
        const SerialNumberDatabase::Result taken = m_database.GetSNFromDatabase();
        if (!taken.ok()) return {QString(), taken.error};
        serialNumber = taken.serialNumber;
    } else if (!isSerialNumberFormat(serialNumber)) {
        // The text may have changed since the edit box was left. Fewer than 8 characters have
        // no wire form; more would be cut, and two boards could share a serial number.
        return {QString(), service_text::BadSerialNumber};
    }
    const DeviceLink::CommandSent sent =
        m_link.sendCommand(cmdSetSerialNumber, serialNumberPayload(serialNumber),
                           QLatin1String(service_text::SetSNCaption));
    return {serialNumber, QString(), sent};
}

void ServiceCommands::flashTest(quint8 source) {
    m_link.sendCommand(cmdFlashTest, QByteArray(1, char(source)),
                       QLatin1String(service_text::FlashTestCaption));
}

void ServiceCommands::flashDump(int spinValue, quint8 source) {
    FlashIndex = quint8(spinValue);
    m_console.append(QLatin1String(service_text::FlashIndexPrefix) + QString::number(FlashIndex));
    m_link.FlashDumpAddr = 0;
    m_link.sendCommand(cmdFlashDump, QByteArray(1, char(source)),
                       QLatin1String(service_text::FlashDumpCaption));
}

void ServiceCommands::test(int number) {
    static constexpr quint8 Codes[] = {cmdTest1, cmdTest2, cmdTest3};
    if (number < 1 || number > 3) return;
    m_link.sendCommand(Codes[number - 1], QByteArray(1, '\0'),
                       QString::fromLatin1(service_text::TestCaption).arg(number));
}
