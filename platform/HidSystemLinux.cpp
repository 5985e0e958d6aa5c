/*
 * Linux answers to what hidapi leaves out: the report layout comes from the hidraw node's report
 * descriptor in sysfs, and an open failure is classified by repeating the open with the raw system
 * call and reading errno.
 */
#include "platform/HidSystem.h"

#include "platform/HidReportDescriptor.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform::hid_system {
namespace {

// The kernel publishes each hidraw node's report descriptor in sysfs; hidapi 0.13 cannot
// fetch it.
QByteArray reportDescriptorOf(const QString& path) {
    // Only a hidraw node has a sysfs descriptor; any other path, or a file that cannot be opened,
    // yields an empty descriptor.
    const QString node = QFileInfo(path).fileName();
    if (!node.startsWith(QLatin1String("hidraw"))) return {};
    QFile file(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

} // namespace

ReportLayout reportLayoutOf(const QString& path) {
    const QByteArray descriptor = reportDescriptorOf(path);
    const auto summary = summarizeReportDescriptor(descriptor);
    // usesReportIds is false whenever the descriptor could not be summarised.
    return {outputReportLength(descriptor), summary && summary->usesReportIds};
}

HidOpenError openErrorOf(const QString& path, const QString& hidapiText) {
    // Read-write access, as hidapi asks for; if this open succeeds the failure lay elsewhere, so
    // hidapi's own text is kept as the detail.
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return {HidOpenError::Reason::Other, hidapiText};
    }
    // errno is saved at once, before strerror or other calls can change it; codes other than these
    // leave the reason HidOpenError starts with.
    const int code = errno;
    HidOpenError error;
    error.detail = QString::fromLocal8Bit(std::strerror(code));
    if (code == EACCES || code == EPERM)
        error.reason = HidOpenError::Reason::PermissionDenied;
    else if (code == EBUSY)
        error.reason = HidOpenError::Reason::Busy;
    return error;
}

} // namespace platform::hid_system
