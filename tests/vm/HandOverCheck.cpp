/*
 * Checks the hand-over between the virtual controller and its bootloader through the real hidapi
 * backend. HandOver owns a HidController and an HidEventLog attached to it; run writes each
 * command to a checked-out device and then runs the event loop until the matching event is in the
 * log. Every wait searches only from a log position noted before its write, so an event from an
 * earlier stage cannot satisfy a later one. Any failed check ends run early.
 */
#include "HandOverCheck.h"

#include "EventLoopWait.h"
#include "HidEventLog.h"
#include "Verdict.h"
#include "platform/HidController.h"
#include "platform/HidapiBackend.h"
#include "sim/VirtualBootloader.h"
#include "sim/VirtualController.h"

#include <QElapsedTimer>

using platform::HidController;
using platform::HidDevice;
using Kind = HidEventLog::Kind;

namespace {

// A restart is a destroy and a create; the backend hears of each from the kernel.
constexpr int EventTimeoutMs = 5000;
// One report ID byte followed by 64 bytes of report data.
constexpr int OutputReportBytes = 65;

// Report ID 0 and the bytes, zero filled to the 65 bytes the descriptor gives.
QByteArray outputReport(const QByteArray& bytes) {
    // For example FF FF EC 01 00 FE becomes 00 FF FF EC 01 00 FE and 58 zero bytes; leftJustified
    // does not cut longer input.
    return (QByteArray(1, '\0') + bytes).leftJustified(OutputReportBytes, '\0');
}

QByteArray bootCommand(std::uint8_t code) {
    return outputReport(QByteArray(1, char(code)));
}

// What a fresh virtual bootloader answers to `code`: the bytes hidraw has to carry unchanged.
QByteArray expectedBootReply(std::uint8_t code) {
    // A new bootloader for each call, so no earlier command changes the reply.
    sim::VirtualBootloader reference;
    const QByteArray command = bootCommand(code);
    const sim::Response response =
        reference.receiveReport(sim::Bytes(command.begin(), command.end()));
    const sim::Bytes& reply = response.reports.at(0);
    return QByteArray(reinterpret_cast<const char*>(reply.data()), qsizetype(reply.size()));
}

class HandOver {
public:
    // m_log is declared after m_controller, so it is built from an already constructed controller
    // and is listening before start.
    explicit HandOver(Verdict& verdict)
        : m_verdict(verdict), m_controller(std::make_unique<platform::HidapiBackend>()),
          m_log(m_controller) {}

    void run() {
        m_controller.start();
        HidDevice* board = checkedOutArrival(0, sim::VirtualControllerVendorId,
                                             sim::VirtualControllerProductId, "the controller");
        if (!board) return;

        m_clock.start();
        const int beforeHandOver = m_log.size();
        const QByteArray bootloaderMode = outputReport(QByteArray::fromHex("FFFFEC0100FE"));
        if (!m_verdict.check(board->WriteFile(bootloaderMode),
                             "the bootloader-mode command FF FF EC 01 00 FE is written"))
            return;
        const bool gone = waitUntil(
            [&] { return m_log.find(Kind::Unplug, beforeHandOver, board) >= 0; }, EventTimeoutMs);
        if (!m_verdict.check(gone, "the controller's device goes away")) return;
        // Searched from before the write, not from the unplug, so the bootloader counts even if
        // its arrival was logged before the controller's unplug.
        HidDevice* bootloader =
            checkedOutArrival(beforeHandOver, sim::VirtualBootloaderVendorId,
                              sim::VirtualBootloaderProductId, "the bootloader (04D8:003C)");
        if (!bootloader) return;
        noteStage("hand-over to the bootloader");

        checkRoundTrip(bootloader, sim::bootQuery, "query");
        checkRoundTrip(bootloader, sim::bootExtQuery, "extended query");
        noteStage("query and extended query");

        const int beforeReset = m_log.size();
        if (!m_verdict.check(bootloader->WriteFile(bootCommand(sim::bootReset)),
                             "the bootloader's reset is written"))
            return;
        const bool bootloaderGone = waitUntil(
            [&] { return m_log.find(Kind::Unplug, beforeReset, bootloader) >= 0; }, EventTimeoutMs);
        if (!m_verdict.check(bootloaderGone, "on reset the bootloader's device goes away")) return;
        board = checkedOutArrival(beforeReset, sim::VirtualControllerVendorId,
                                  sim::VirtualControllerProductId, "the controller, again");
        if (!board) return;
        noteStage("reset back to the controller");
        checkBoardAnswers(board);
    }

private:
    // The arrival of vendor:product after log position `from`, checked out; nullptr when it
    // did not come or cannot be opened.
    HidDevice* checkedOutArrival(int from, quint16 vendorId, quint16 productId,
                                 const QString& what) {
        // Rescanned on every wait step as the log grows: it finds the first Arrival with these IDs
        // that has a Change event at or after it. Change events carry no device.
        const auto arrival = [&] {
            for (int position = m_log.find(Kind::Arrival, from); position >= 0;
                 position = m_log.find(Kind::Arrival, position + 1)) {
                const HidDevice* device = m_log.at(position).device;
                if (device->VendorID() == vendorId && device->ProductID() == productId &&
                    m_log.find(Kind::Change, position) >= 0)
                    return position;
            }
            return -1;
        };
        const bool arrived = waitUntil([&] { return arrival() >= 0; }, EventTimeoutMs);
        if (!m_verdict.check(arrived, what + QStringLiteral(" arrives"))) return nullptr;
        // Calling arrival() again gives the same position, since the log only appends.
        HidDevice* device = m_log.at(arrival()).device;
        int index = -1;
        // The callback returns index < 0, which turns false at the matching device.
        m_controller.Enumerate([&](HidDevice* present, int at) {
            if (present == device) index = at;
            return index < 0;
        });
        // Checking out by the enumerated index must give back the very device the Arrival named.
        const bool opened = m_controller.CheckOutByIndex(index) == device;
        m_verdict.check(opened, what + QStringLiteral(" is checked out"));
        return opened ? device : nullptr;
    }

    void checkRoundTrip(HidDevice* bootloader, std::uint8_t code, const QString& what) {
        const int from = m_log.size();
        if (!m_verdict.check(bootloader->WriteFile(bootCommand(code)),
                             QStringLiteral("the %1 is written").arg(what)))
            return;
        const bool replied = waitUntil(
            [&] { return m_log.find(Kind::Data, from, bootloader) >= 0; }, EventTimeoutMs);
        if (!m_verdict.check(replied, QStringLiteral("the %1 is answered").arg(what))) return;
        // The first Data event from this bootloader after the write is taken as the reply.
        const HidEventLog::Event& reply = m_log.at(m_log.find(Kind::Data, from, bootloader));
        const QByteArray expected = expectedBootReply(code);
        // The reply must equal what a fresh VirtualBootloader answers to the same command, with
        // report ID 0.
        m_verdict.check(reply.reportId == 0 && reply.data == expected,
                        QStringLiteral("the %1 reply comes through byte for byte (got report %2: "
                                       "%3)")
                            .arg(what)
                            .arg(reply.reportId)
                            .arg(QString::fromLatin1(reply.data.toHex(' '))));
    }

    void checkBoardAnswers(HidDevice* board) {
        const int from = m_log.size();
        const QByteArray getBoardType = outputReport(QByteArray::fromHex("FFFFF70100FE"));
        if (!m_verdict.check(board->WriteFile(getBoardType),
                             "the returned controller takes a request"))
            return;
        const bool replied =
            waitUntil([&] { return m_log.find(Kind::Data, from, board) >= 0; }, EventTimeoutMs);
        // Only the reply's first five bytes, FF FF F7 0D 00, are compared.
        m_verdict.check(replied && m_log.at(m_log.find(Kind::Data, from, board))
                                       .data.startsWith(QByteArray::fromHex("FFFFF70D00")),
                        "the returned controller answers with its board type");
    }

    void noteStage(const QString& stage) {
        // restart returns the time since the previous start or restart, so the first stage counts
        // from just before the bootloader-mode write.
        m_verdict.note(QStringLiteral("stage: %1 took %2 ms").arg(stage).arg(m_clock.restart()));
    }

    Verdict& m_verdict;
    HidController m_controller;
    HidEventLog m_log;
    QElapsedTimer m_clock;
};

} // namespace

void checkBootloaderHandOver(Verdict& verdict) {
    // The HandOver is a temporary, so its controller and log go when run returns.
    HandOver(verdict).run();
}
