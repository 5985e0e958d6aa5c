// The notification API of Windows 8 and later; MinGW's headers otherwise default to an older
// version and leave its types out. The program needs Windows 10.
#ifndef WINVER
#define WINVER 0x0A00
#endif

#include "platform/HidNotifications.h"

#include <QMetaObject>

#include <windows.h>

#include <cfgmgr32.h>

// MinGW's HID headers declare the C functions of hid.dll without extern "C".
extern "C" {
#include <hidsdi.h>
}

namespace platform::hid_notifications {
namespace {

// CM_Register_Notification (Windows 8 and later) is looked up at run time: MinGW's headers do
// not declare it, and a system without it must still start the program, which then scans.
using RegisterFunction = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK,
                                            PHCMNOTIFICATION);
using UnregisterFunction = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

// The registration for the HID device interface. Windows calls back on a thread of its own
// pool; each notice is handed over to the watching thread's event loop.
class InterfaceWatch : public QObject {
public:
    InterfaceWatch(std::function<void()> changed, UnregisterFunction unregister)
        : m_changed(std::move(changed)), m_unregister(unregister) {}
    ~InterfaceWatch() override {
        // Returns once no callback runs any more; none comes afterwards.
        if (m_handle) m_unregister(m_handle);
    }

    bool start(RegisterFunction registerNotification) {
        CM_NOTIFY_FILTER filter{};
        filter.cbSize = sizeof filter;
        filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
        HidD_GetHidGuid(&filter.u.DeviceInterface.ClassGuid);
        return registerNotification(&filter, this, &InterfaceWatch::onNotice, &m_handle) ==
               CR_SUCCESS;
    }

private:
    static DWORD CALLBACK onNotice(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                                   PCM_NOTIFY_EVENT_DATA, DWORD) {
        if (action != CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL &&
            action != CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL)
            return ERROR_SUCCESS;
        auto* watch = static_cast<InterfaceWatch*>(context);
        // Queued to the watch itself: a call still on its way when the watch goes is dropped.
        QMetaObject::invokeMethod(
            watch, [watch] { watch->m_changed(); }, Qt::QueuedConnection);
        return ERROR_SUCCESS;
    }

    const std::function<void()> m_changed;
    const UnregisterFunction m_unregister;
    HCMNOTIFICATION m_handle = nullptr;
};

} // namespace

std::unique_ptr<QObject> watch(std::function<void()> changed) {
    const HMODULE library = LoadLibraryW(L"cfgmgr32.dll");
    if (!library) return nullptr;
    const auto registerNotification = reinterpret_cast<RegisterFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "CM_Register_Notification")));
    const auto unregister = reinterpret_cast<UnregisterFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "CM_Unregister_Notification")));
    if (!registerNotification || !unregister) return nullptr;
    auto watch = std::make_unique<InterfaceWatch>(std::move(changed), unregister);
    if (!watch->start(registerNotification)) return nullptr;
    return watch;
}

} // namespace platform::hid_notifications
