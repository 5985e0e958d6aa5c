#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<std::uint8_t>;

class VirtualDevice;

// What a virtual device does with one report written to it.
struct Response {
    std::vector<Bytes> reports; // input reports to send back (data bytes, no report ID), in order
    int delayMs = 0;            // extra time before the first of them goes out
    // Reports the device sends of its own accord, each this long after the write, whatever
    // else goes out (a board that chatters).
    struct Unprompted {
        int afterMs = 0;
        Bytes report;
    };
    std::vector<Unprompted> unprompted;
    bool writeFails = false; // the write itself fails; nothing was taken
    bool detach = false;     // the device goes away after answering
    // With detach: the device that arrives in its place, as a board restarting into its
    // bootloader (or back into its firmware) comes back as another USB device.
    std::shared_ptr<VirtualDevice> replacement;
};

// A USB HID device modelled from its protocol alone: no Qt, no timing of its own. The virtual
// HID backend carries reports to and from it and adds the wire's latency.
class VirtualDevice {
public:
    virtual ~VirtualDevice() = default;

    virtual std::uint16_t vendorId() const = 0;
    virtual std::uint16_t productId() const = 0;
    virtual std::string productName() const = 0;
    // Output report length counting the report ID byte.
    virtual int outputReportLength() const { return 65; }

    // Takes one output report, report ID first.
    virtual Response receiveReport(const Bytes& report) = 0;
};

} // namespace sim
