/*
 * Keeps the known-device table and turns configured decimal text into 16-bit USB IDs.
 * InitDeviceTable puts the bootloader at index 0, and AddHIDDevice appends the rest. Lookup and
 * update both match on the VID and PID pair, and markInitDone goes through them.
 */
#include "device/HIDInterface.h"

#include "core/RunTimeError.h"

quint16 usbIdFromText(const QString& text) {
    // Text such as "1240" gives 1240; a value such as 65536 fails the range check below.
    const int value = StrToInt(text);
    // A USB ID is 16 bits; a larger number would silently match some other device.
    if (value < 0 || value > 0xFFFF)
        throw RunTimeError{QStringLiteral("'%1' is not a valid USB ID (0 to 65535)").arg(text)};
    return quint16(value);
}

void HIDDeviceTable::InitDeviceTable() {
    // The table is emptied before the bootloader is added, so the bootloader always ends up at
    // index 0.
    m_entries.clear();
    AddHIDDevice(known_devices::BootloaderVID, known_devices::BootloaderPID,
                 known_devices::BootloaderName);
}

int HIDDeviceTable::AddHIDDevice(const QString& VIDStr, const QString& PIDStr,
                                 const QString& Info) {
    THIDInfo entry;
    // Both IDs are converted before anything is stored, so text that throws leaves the table
    // unchanged.
    entry.VID = usbIdFromText(VIDStr);
    entry.PID = usbIdFromText(PIDStr);
    entry.VIDStr = VIDStr;
    entry.PIDStr = PIDStr;
    entry.Info = Info;
    // The configured text is compared, not the number.
    entry.BootLoader = VIDStr == QLatin1String(known_devices::BootloaderVID);
    m_entries.push_back(entry);
    return count() - 1;
}

bool HIDDeviceTable::FindHIDInfo(quint16 vendorId, quint16 productId, THIDInfo& info) const {
    for (const THIDInfo& entry : m_entries) {
        if (entry.VID == vendorId && entry.PID == productId) {
            info = entry;
            return true;
        }
    }
    return false;
}

void HIDDeviceTable::UpdateHIDInfo(const THIDInfo& info) {
    for (THIDInfo& entry : m_entries) {
        if (entry.VID == info.VID && entry.PID == info.PID) {
            entry = info;
            return;
        }
    }
}

void HIDDeviceTable::markInitDone(int index, bool done) {
    // An index outside the table changes nothing.
    if (index < 0 || index >= count()) return;
    THIDInfo info;
    // The entry is found again by its IDs, so when two entries share an ID pair, the first one is
    // marked.
    if (!FindHIDInfo(m_entries[index].VID, m_entries[index].PID, info)) return;
    info.InitDone = done;
    UpdateHIDInfo(info);
}

bool HIDDeviceTable::initDone(int index) const {
    return index >= 0 && index < count() && m_entries[index].InitDone;
}
