#pragma once

#include <QString>

#include <vector>

// A known device: the bootloader or a controller slot, recognised by vendor and product ID.
struct THIDInfo {
    quint16 PID = 0;
    quint16 VID = 0;
    QString PIDStr; // as configured, decimal text
    QString VIDStr;
    QString Info; // the device's name
    bool InitDone = false;
    bool BootLoader = false; // informational: VIDStr is "1240"
};

namespace known_devices {
constexpr const char* BootloaderName = "Bootloader";
constexpr const char* BootloaderVID = "1240"; // 0x04D8
constexpr const char* BootloaderPID = "60";   // 0x003C
constexpr int BootloaderIndex = 0;

// The controller slots: settings key of the product ID and the device name.
struct ControllerSlot {
    const char* pidKey;
    const char* name;
};
constexpr ControllerSlot ControllerSlots[] = {
    {"Vorel Controller 1 PID", "Vorel Controller 1"},
    {"Vorel Controller 2 PID", "Vorel Controller 2"},
};
constexpr int NumControllers = 1; // slots in use
} // namespace known_devices

// The USB ID that configured decimal text gives; throws RunTimeError for text that is no number
// from 0 to 65535.
quint16 usbIdFromText(const QString& text);

// HIDDeviceList: entries are added at start-up and never removed; entry 0 is the bootloader.
class HIDDeviceTable {
public:
    // Empties the table and adds the bootloader entry.
    void InitDeviceTable();
    // Throws RunTimeError when either text is not integer text. Returns the new entry's index.
    int AddHIDDevice(const QString& VIDStr, const QString& PIDStr, const QString& Info);
    // The first entry with these IDs, copied into `info`.
    bool FindHIDInfo(quint16 vendorId, quint16 productId, THIDInfo& info) const;
    // Overwrites the first entry with the same VID and PID; nothing when none matches.
    void UpdateHIDInfo(const THIDInfo& info);

    // Sets InitDone of the entry at `index` (through find and update, so the first entry with
    // the same IDs is the one marked).
    void markInitDone(int index, bool done);
    bool initDone(int index) const;

    int count() const { return static_cast<int>(m_entries.size()); }
    const THIDInfo& at(int index) const { return m_entries.at(index); }

private:
    std::vector<THIDInfo> m_entries;
};
