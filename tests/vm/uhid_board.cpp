// The virtual controller board behind a kernel HID device, so that programs reach it through
// hidraw exactly as they reach a board on a USB port. Like the real board it restarts into its
// bootloader on cmdBootloaderMode: the controller's device goes and the bootloader's (vendor
// 0x04D8, product 0x003C) comes, served by the same virtual bootloader the other tests use; the
// bootloader's reset brings the controller back.
//
// Usage: uhid_board [SERIAL]: the controller reports SERIAL as its serial number (VD000001 when
// none is given), so that several boards side by side can be told apart.
//
// Commands, one per line on standard input:
//   unplug  destroy the device, as pulling the cable does
//   plug    create it again
//   quit    destroy it and stop (so do the end of input, SIGTERM and SIGINT)
// Standard output says "plugged" once the kernel has started the device and "unplugged" once
// it is gone, so a driving program knows when its command has taken effect; before "plugged"
// comes a line naming the device ("device 04d8:003c").

#include "UhidDevice.h"
#include "sim/VirtualBootloader.h"
#include "sim/VirtualController.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <poll.h>
#include <sched.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// Vendor-defined page, one application collection, a 64-byte input and a 64-byte output
// report, no report IDs: the layout of the board's USB interface.
const std::vector<std::uint8_t> BoardReportDescriptor = {
    0x06, 0x00, 0xFF, // Usage Page (vendor defined 0xFF00)
    0x09, 0x01,       // Usage (1)
    0xA1, 0x01,       // Collection (Application)
    0x15, 0x00,       //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08,       //   Report Size (8)
    0x95, 0x40,       //   Report Count (64)
    0x09, 0x01,       //   Usage (1)
    0x81, 0x02,       //   Input (Data, Variable, Absolute)
    0x95, 0x40,       //   Report Count (64)
    0x09, 0x01,       //   Usage (1)
    0x91, 0x02,       //   Output (Data, Variable, Absolute)
    0xC0,             // End Collection
};

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) {
    stopRequested = 1;
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    // No SA_RESTART: the signal has to interrupt poll() for the loop to see the request.
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

class Board {
public:
    explicit Board(const std::string& serialNumber) {
        auto controller = std::make_shared<sim::VirtualController>();
        if (!serialNumber.empty()) controller->identity.serialNumber = serialNumber;
        controller->bootloader = std::make_shared<sim::VirtualBootloader>();
        m_current = std::move(controller);
    }

    int deviceDescriptor() const { return m_device.fileDescriptor(); }

    void plug() {
        if (m_device.isCreated()) return;
        UhidDevice::Identity identity;
        identity.name = m_current->productName();
        identity.vendorId = m_current->vendorId();
        identity.productId = m_current->productId();
        identity.reportDescriptor = BoardReportDescriptor;
        char ids[32];
        std::snprintf(ids, sizeof ids, "device %04x:%04x", identity.vendorId, identity.productId);
        std::cout << ids << std::endl;
        m_device.create(identity);
    }

    void unplug() {
        if (!m_device.isCreated()) return;
        m_device.destroy();
        std::cout << "unplugged" << std::endl;
    }

    void handleDeviceEvent() {
        const UhidDevice::Event event = m_device.readEvent();
        if (event.kind == UhidDevice::Event::Kind::Started) std::cout << "plugged" << std::endl;
        if (event.kind != UhidDevice::Event::Kind::Output) return;
        sim::Response response = m_current->receiveReport(event.output);
        for (const sim::Bytes& report : response.reports)
            m_device.sendInput(report);
        if (!response.detach) return;
        unplug();
        if (!response.replacement) return;
        m_current = std::move(response.replacement);
        plug();
    }

private:
    UhidDevice m_device;
    // The device the board presents now: the controller, or the bootloader standing in for it.
    std::shared_ptr<sim::VirtualDevice> m_current;
};

// Reads what standard input has and runs every complete line. Returns false when the board
// is to stop.
bool handleCommands(Board& board, std::string& pending) {
    char chunk[256];
    const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
    if (count <= 0) return false;
    pending.append(chunk, std::size_t(count));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string command = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (command == "plug") {
            board.plug();
        } else if (command == "unplug") {
            board.unplug();
        } else if (command == "quit") {
            return false;
        } else {
            std::cerr << "uhid_board: unknown command '" << command << "'" << std::endl;
        }
    }
    return true;
}

void run(const std::string& serialNumber) {
    Board board(serialNumber);
    board.plug();
    std::string pending;
    pollfd watched[] = {{STDIN_FILENO, POLLIN, 0}, {board.deviceDescriptor(), POLLIN, 0}};
    while (!stopRequested) {
        if (poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "poll");
        }
        if (watched[1].revents & POLLIN) board.handleDeviceEvent();
        if (watched[0].revents & (POLLIN | POLLHUP) && !handleCommands(board, pending)) break;
    }
    board.unplug();
}

} // namespace

// uhid keeps at most 32 output reports for the device and drops the next ones, while the write
// that brought them still succeeds; a USB device instead holds the writer until it has taken
// the report. The bootloader's programming writes its reports back to back, so the board must
// take each as soon as it is written: as a real-time process it runs ahead of every writer.
// Without the right to (not root) it runs as it is.
void takeReportsAsTheyCome() {
    sched_param param{};
    param.sched_priority = 10;
    if (sched_setscheduler(0, SCHED_FIFO, &param) != 0)
        std::cerr << "uhid_board: running without real-time priority; output reports written "
                     "back to back may be dropped by uhid"
                  << std::endl;
}

int main(int argc, char** argv) {
    installStopHandlers();
    takeReportsAsTheyCome();
    try {
        run(argc > 1 ? argv[1] : "");
    } catch (const std::exception& error) {
        std::cerr << "uhid_board: " << error.what() << std::endl;
        return 1;
    }
    return 0;
}
