#pragma once

#include <QByteArray>

#include <vector>

namespace platform {
class HidController;
class HidDevice;
} // namespace platform

// Everything a HidController raised, in order, with the thread each event was raised on.
class HidEventLog {
public:
    enum class Kind { Arrival, Unplug, Change, Data, DataError };

    struct Event {
        Kind kind;
        platform::HidDevice* device = nullptr; // none for Change
        quint8 reportId = 0;
        QByteArray data;
        bool onMainThread = false;
    };

    explicit HidEventLog(platform::HidController& controller);

    int size() const { return int(m_events.size()); }
    const Event& at(int position) const { return m_events[std::size_t(position)]; }
    // The position of the first event of `kind` at or after `from`, or -1. With a device, only
    // events for that device count.
    int find(Kind kind, int from, const platform::HidDevice* device = nullptr) const;
    // Whether any event for `device` was raised after position `from`.
    bool anyFor(const platform::HidDevice* device, int from) const;

private:
    void record(Kind kind, platform::HidDevice* device, quint8 reportId = 0,
                const QByteArray& data = {});

    std::vector<Event> m_events;
};
