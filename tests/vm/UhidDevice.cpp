#include "UhidDevice.h"

#include <linux/uhid.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace {

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void writeEvent(int fd, const uhid_event& event, const char* what) {
    // uhid takes each event in one write and reads past the payload as zeros, so the whole
    // structure goes out even for a small request.
    if (write(fd, &event, sizeof event) != ssize_t(sizeof event)) throwErrno(what);
}

} // namespace

UhidDevice::UhidDevice() : m_fd(open("/dev/uhid", O_RDWR | O_CLOEXEC)) {
    if (m_fd < 0) throwErrno("open /dev/uhid");
}

UhidDevice::~UhidDevice() {
    // Closing the node destroys a device that is still there.
    close(m_fd);
}

void UhidDevice::create(const Identity& identity) {
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req& request = event.u.create2;
    std::strncpy(reinterpret_cast<char*>(request.name), identity.name.c_str(),
                 sizeof request.name - 1);
    // With BUS_VIRTUAL the kernel still makes a hidraw node, but hidapi lists only USB and
    // Bluetooth devices.
    request.bus = BUS_USB;
    request.vendor = identity.vendorId;
    request.product = identity.productId;
    request.rd_size = std::uint16_t(identity.reportDescriptor.size());
    std::memcpy(request.rd_data, identity.reportDescriptor.data(),
                identity.reportDescriptor.size());
    writeEvent(m_fd, event, "UHID_CREATE2");
    m_created = true;
}

void UhidDevice::destroy() {
    uhid_event event{};
    event.type = UHID_DESTROY;
    writeEvent(m_fd, event, "UHID_DESTROY");
    m_created = false;
}

void UhidDevice::sendInput(const std::vector<std::uint8_t>& report) {
    uhid_event event{};
    event.type = UHID_INPUT2;
    event.u.input2.size = std::uint16_t(report.size());
    std::memcpy(event.u.input2.data, report.data(), report.size());
    writeEvent(m_fd, event, "UHID_INPUT2");
}

UhidDevice::Event UhidDevice::readEvent() {
    uhid_event event{};
    if (read(m_fd, &event, sizeof event) < 0) throwErrno("read /dev/uhid");

    Event result;
    switch (event.type) {
    case UHID_START:
        result.kind = Event::Kind::Started;
        break;
    case UHID_OUTPUT:
        result.kind = Event::Kind::Output;
        result.output.assign(event.u.output.data, event.u.output.data + event.u.output.size);
        break;
    case UHID_GET_REPORT:
        refuseReportRequest(UHID_GET_REPORT_REPLY, event.u.get_report.id);
        break;
    case UHID_SET_REPORT:
        refuseReportRequest(UHID_SET_REPORT_REPLY, event.u.set_report.id);
        break;
    default:
        break;
    }
    return result;
}

void UhidDevice::refuseReportRequest(std::uint32_t type, std::uint32_t requestId) {
    uhid_event reply{};
    reply.type = type;
    // Both reply layouts start with the request's id and an error code.
    reply.u.get_report_reply.id = requestId;
    reply.u.get_report_reply.err = EIO;
    writeEvent(m_fd, reply, "UHID report reply");
}
