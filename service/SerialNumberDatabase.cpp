#include "service/SerialNumberDatabase.h"

#include "platform/IniFile.h"
#include "service/ServiceCommands.h"

#include <QFileInfo>

namespace {
const QString NumbersSection = QStringLiteral("Fennix");
const QString AssignedSection = QStringLiteral("FX-Assigned");
} // namespace

SerialNumberDatabase::Result SerialNumberDatabase::GetSNFromDatabase() {
    const QString fullPath = QFileInfo(m_path).absoluteFilePath();
    platform::IniFile ini(m_path);
    // Saving over a database that could not be read would lose the numbers recorded in it.
    if (!ini.readable()) return {QString(), QStringLiteral("Unable to read %1").arg(fullPath)};

    const QString header = ini.ReadString(NumbersSection, QStringLiteral("Header"), DefaultHeader);
    bool isNumber = false;
    int next = ini.ReadString(NumbersSection, QStringLiteral("Next"), QString()).toInt(&isNumber);
    if (!isNumber) next = DefaultNext;

    // A number already on record (after a hand-edited "Next") is passed over, never repeated.
    QString serialNumber = header + QString::number(next);
    while (ini.KeyExists(AssignedSection, serialNumber) &&
           serialNumber.size() == SerialNumberLength)
        serialNumber = header + QString::number(++next);

    // Checked before anything is used up: a number of another length has no wire form, and
    // cutting it to 8 characters would give two boards the same serial number.
    if (serialNumber.size() != SerialNumberLength)
        return {QString(), QString::fromLatin1(service_text::BadSerialNumber)};

    // "Next" and the record reach the file together, atomically: either both or neither.
    ini.WriteString(NumbersSection, QStringLiteral("Next"), QString::number(next + 1));
    ini.WriteString(AssignedSection, serialNumber, QString());
    if (!ini.save()) return {QString(), QStringLiteral("Unable to write to %1").arg(fullPath)};
    return {serialNumber, QString()};
}
