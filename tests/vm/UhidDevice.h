#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One virtual HID device made by the kernel's uhid driver: to the HID core and everything
// above it (hidraw, hidapi) it looks like a USB device with the given IDs and descriptor.
//
// The device node stays open for the object's lifetime; the device itself can be created and
// destroyed (plugged and unplugged) any number of times through it.
class UhidDevice {
public:
    struct Identity {
        std::string name;
        std::uint16_t vendorId = 0;
        std::uint16_t productId = 0;
        std::vector<std::uint8_t> reportDescriptor;
    };

    // What the kernel asked of the device.
    struct Event {
        enum class Kind { Started, Output, Other };
        Kind kind = Kind::Other;
        std::vector<std::uint8_t> output; // an output report, report ID first
    };

    // Opens /dev/uhid. Throws std::system_error when it cannot.
    UhidDevice();
    ~UhidDevice();
    UhidDevice(const UhidDevice&) = delete;
    UhidDevice& operator=(const UhidDevice&) = delete;

    // For poll(): readable when the kernel has an event for the device.
    int fileDescriptor() const { return m_fd; }
    bool isCreated() const { return m_created; }

    // Each throws std::system_error when the kernel refuses the request.
    void create(const Identity& identity);
    void destroy();
    // Sends one input report (no report ID: the device does not number its reports).
    void sendInput(const std::vector<std::uint8_t>& report);

    // Reads the next event; blocks unless fileDescriptor() is readable. Requests for feature
    // reports are refused here, so the kernel never waits on them.
    Event readEvent();

private:
    void refuseReportRequest(std::uint32_t type, std::uint32_t requestId);

    int m_fd = -1;
    bool m_created = false;
};
