// Runs inside a VM whose kernel has uhid and hidraw: drives the hidapi backend against a board
// that uhid_board presents as a USB HID device, through arrival, a request and its reply,
// unplugging and plugging in again, the hand-over to the bootloader and back, a whole
// connection of the program and a whole firmware upgrade through its core operations.
//
// Usage: hidapi_vm_check <path of uhid_board>
// Prints a PASS or FAIL line per check and, last, the marker of the whole run.

#include "BoardProcess.h"
#include "CliCheck.h"
#include "ConnectionCheck.h"
#include "EventLoopWait.h"
#include "HandOverCheck.h"
#include "HidEventLog.h"
#include "UpgradeCheck.h"
#include "Verdict.h"
#include "platform/HidController.h"
#include "platform/HidReportDescriptor.h"
#include "platform/HidapiBackend.h"
#include "sim/VirtualController.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using platform::HidController;
using platform::HidDevice;
using Kind = HidEventLog::Kind;

namespace {

// The backend looks for changes every 500 ms; ten checks leave room for an emulated CPU on a
// busy machine. A wait ends as soon as its event is in.
constexpr int EventTimeoutMs = 5000;

// "Get board type": report ID 0, then FF FF F7 01 00 FE, zero filled to the 65 bytes the
// descriptor gives.
const QByteArray GetBoardTypeReport = QByteArray::fromHex("00FFFFF70100FE").leftJustified(65, '\0');
// Its reply: FF FF F7 0D 00 "Vorel Ctrl 1" FE, at the start of a 64-byte input report.
const QByteArray BoardTypeReply =
    QByteArray::fromHex("FFFFF70D00") + QByteArray("Vorel Ctrl 1") + QByteArray::fromHex("FE");
constexpr int InputReportBytes = 64;

bool isBoard(const HidDevice* device) {
    return device->VendorID() == sim::VirtualControllerVendorId &&
           device->ProductID() == sim::VirtualControllerProductId;
}

// The board's arrival after log position `from`, once the OnDeviceChange of that scan is also
// in; nullptr when it did not come.
HidDevice* waitForBoardArrival(const HidEventLog& log, int from) {
    const auto boardArrival = [&] {
        int position = log.find(Kind::Arrival, from);
        while (position >= 0 && !isBoard(log.at(position).device))
            position = log.find(Kind::Arrival, position + 1);
        return position;
    };
    const bool arrived = waitUntil(
        [&] {
            const int position = boardArrival();
            return position >= 0 && log.find(Kind::Change, position) >= 0;
        },
        EventTimeoutMs);
    return arrived ? log.at(boardArrival()).device : nullptr;
}

int indexOf(HidController& controller, const HidDevice* wanted) {
    int found = -1;
    controller.Enumerate([&](HidDevice* device, int index) {
        if (device == wanted) found = index;
        return found < 0;
    });
    return found;
}

// The backend sizes output reports from the descriptor the kernel publishes in sysfs; the
// size alone cannot show it was read, since 65 is also what it falls back to.
void checkPublishedDescriptor(Verdict& verdict, const HidDevice& device) {
    const QString node = QFileInfo(device.info().key).fileName();
    QFile file(QStringLiteral("/sys/class/hidraw/%1/device/report_descriptor").arg(node));
    const bool readable = file.open(QIODevice::ReadOnly);
    const auto summary =
        platform::summarizeReportDescriptor(readable ? file.readAll() : QByteArray());
    verdict.check(summary && !summary->usesReportIds && summary->largestOutputReportBytes == 64,
                  QStringLiteral("the descriptor in sysfs for %1 reads as 64-byte output reports "
                                 "without report IDs")
                      .arg(node));
    verdict.check(device.OutputReportByteLength() == 65,
                  QStringLiteral("OutputReportByteLength() is 65 (got %1)")
                      .arg(device.OutputReportByteLength()));
}

// Writes "get board type" to the checked-out board and waits for its reply.
void checkBoardTypeRequest(Verdict& verdict, const HidEventLog& log, HidDevice* device,
                           const QString& when) {
    const int from = log.size();
    int written = 0;
    const bool sent = device->WriteFile(GetBoardTypeReport, &written);
    verdict.check(sent && written == 65, when + QStringLiteral(": the 65-byte request is written"));
    const bool replied =
        waitUntil([&] { return log.find(Kind::Data, from, device) >= 0; }, EventTimeoutMs);
    if (!verdict.check(replied, when + QStringLiteral(": OnDeviceData brings a reply"))) return;
    const HidEventLog::Event& reply = log.at(log.find(Kind::Data, from, device));
    verdict.check(reply.onMainThread,
                  when + QStringLiteral(": the reply arrives on the main thread"));
    verdict.check(reply.reportId == 0 && reply.data.size() == InputReportBytes &&
                      reply.data.startsWith(BoardTypeReply),
                  when + QStringLiteral(": report 0 of 64 bytes starting with the board type frame "
                                        "(got report %1: %2)")
                             .arg(reply.reportId)
                             .arg(QString::fromLatin1(reply.data.toHex(' '))));
}

// Checks the board out; nullptr when that fails.
HidDevice* checkOut(Verdict& verdict, HidController& controller, HidDevice* device,
                    const QString& when) {
    HidDevice* opened = controller.CheckOutByIndex(indexOf(controller, device));
    verdict.check(opened == device && device->isCheckedOut(),
                  when + QStringLiteral(": CheckOutByIndex opens the board"));
    return opened == device ? device : nullptr;
}

void checkHidapiBackend(Verdict& verdict, BoardProcess& board) {
    HidController controller(std::make_unique<platform::HidapiBackend>());
    const HidEventLog log(controller);
    controller.start();
    // No udevd runs in the VM: the kernel's own notices. Nothing scans, so every plug and unplug
    // below is seen through them.
    const auto* hidapi = dynamic_cast<platform::HidapiBackend*>(&controller.backend());
    verdict.check(hidapi && hidapi->changeSource() ==
                                platform::HidapiBackend::ChangeSource::SystemNotices,
                  "device changes come from the system's notices, not from a scan");

    HidDevice* device = waitForBoardArrival(log, 0);
    if (!verdict.check(device != nullptr,
                       "the plugged-in board is found: OnArrival and OnDeviceChange"))
        return;
    verdict.note(QStringLiteral("found at %1").arg(device->info().key));
    checkPublishedDescriptor(verdict, *device);
    if (!checkOut(verdict, controller, device, "first plug")) return;
    checkBoardTypeRequest(verdict, log, device, "first plug");

    // The channel's reader is blocked in a read when the device goes.
    const int beforeUnplug = log.size();
    if (!verdict.check(board.unplug(), "uhid_board destroys its device")) return;
    const bool unplugged = waitUntil(
        [&] { return log.find(Kind::Unplug, beforeUnplug, device) >= 0; }, EventTimeoutMs);
    if (!verdict.check(unplugged, "unplugging raises OnDeviceUnplug")) return;
    // The reader was joined when the channel closed, so whatever it sent before is queued now.
    const int unplugPosition = log.find(Kind::Unplug, beforeUnplug, device);
    QCoreApplication::processEvents();
    verdict.check(controller.deviceCount() == 0 && !log.anyFor(device, unplugPosition + 1),
                  "after the unplug the list is empty and nothing more comes for the old device");

    const int beforePlug = log.size();
    if (!verdict.check(board.plug(), "uhid_board creates its device again")) return;
    device = waitForBoardArrival(log, beforePlug);
    if (!verdict.check(device != nullptr, "plugging in again raises OnArrival and OnDeviceChange"))
        return;
    if (!checkOut(verdict, controller, device, "second plug")) return;
    checkBoardTypeRequest(verdict, log, device, "second plug");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s UHID_BOARD\n", argv[0]);
        return 2;
    }
    Verdict verdict;

    BoardProcess board;
    if (verdict.check(board.start(QString::fromLocal8Bit(argv[1])),
                      "uhid_board creates its device")) {
        checkHidapiBackend(verdict, board);
        checkBootloaderHandOver(verdict);
        checkConnectionThroughCore(verdict);
        checkUpgradeThroughCore(verdict, QStringLiteral(UPGRADE_HEX_FILE),
                                QStringLiteral(UPGRADE_REFERENCE_IMAGE));
        checkCliThroughHidraw(verdict, QString::fromLocal8Bit(argv[1]));
        verdict.check(board.stop(), "uhid_board stops cleanly");
    }
    return verdict.finish();
}
