/*
 * Records each signal a HidController raises as an Event in one growing vector, in the order the
 * slots run, along with whether the slot ran on the application's main thread. Callers note size()
 * before acting and pass it as `from` to find or anyFor, which scan forward from that position
 * inclusive.
 */
#include "HidEventLog.h"

#include "platform/HidController.h"

#include <QCoreApplication>
#include <QThread>

using platform::HidController;
using platform::HidDevice;

HidEventLog::HidEventLog(HidController& controller) {
    // With the controller as context object, each lambda runs in the controller's thread and the
    // connection ends when the controller is destroyed.
    QObject::connect(&controller, &HidController::OnArrival, &controller,
                     [this](HidDevice* device) { record(Kind::Arrival, device); });
    QObject::connect(&controller, &HidController::OnDeviceUnplug, &controller,
                     [this](HidDevice* device) { record(Kind::Unplug, device); });
    QObject::connect(&controller, &HidController::OnDeviceChange, &controller,
                     [this] { record(Kind::Change, nullptr); });
    QObject::connect(&controller, &HidController::OnDeviceData, &controller,
                     [this](HidDevice* device, quint8 reportId, const QByteArray& data) {
                         record(Kind::Data, device, reportId, data);
                     });
    QObject::connect(&controller, &HidController::OnDeviceDataError, &controller,
                     [this](HidDevice* device, int) { record(Kind::DataError, device); });
}

int HidEventLog::find(Kind kind, int from, const HidDevice* device) const {
    for (int position = from; position < size(); ++position) {
        const Event& event = at(position);
        if (event.kind == kind && (!device || event.device == device)) return position;
    }
    return -1;
}

bool HidEventLog::anyFor(const HidDevice* device, int from) const {
    for (int position = from; position < size(); ++position) {
        // The event at `from` itself is checked too, of any kind; a null device matches Change
        // events, which carry none.
        if (at(position).device == device) return true;
    }
    return false;
}

void HidEventLog::record(Kind kind, HidDevice* device, quint8 reportId, const QByteArray& data) {
    const bool onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    m_events.push_back({kind, device, reportId, data, onMainThread});
}
