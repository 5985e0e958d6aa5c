// Bootloader replies over any bytes: the input is cut into reports of up to 64 bytes, as the
// HID layer delivers them, and goes through the receive queue in bootloader mode to the
// protocol. Whatever arrives, the stored memory ranges stay within 32-bit addresses and 16 MiB,
// a get-data reply never yields more than the 58 bytes of its field, the device information
// lines are always complete, and an image sized from the reply is either refused or at most
// 16 MiB.

#include "app/AppCore.h"
#include "core/Prompts.h"
#include "platform/HidController.h"
#include "tests/HeadlessPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "bootloader reply check failed: %s\n", what);
    std::abort();
}

class NoDevices : public platform::HidBackend {
public:
    std::vector<platform::HidDeviceInfo> presentDevices() override { return {}; }
    std::unique_ptr<platform::HidChannel> open(const platform::HidDeviceInfo&,
                                               platform::HidInputHandlers) override {
        return nullptr;
    }
};

// Nobody is there to confirm anything.
class NoPrompts : public HeadlessPrompts {
public:
    NoPrompts() { okAnswer = false; }
};

struct Program {
    QTemporaryDir dir;
    platform::HidController controller{std::make_unique<NoDevices>()};
    NoPrompts prompts;
    std::unique_ptr<AppCore> core;

    Program() {
        QDir::setCurrent(dir.path()); // the log files land here
        AppCore::Options options;
        options.programDir = dir.path();
        core = std::make_unique<AppCore>(options, controller, prompts);
        core->create();
        core->show();
    }
};

Program* program = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static QCoreApplication app(*argc, *argv);
    program = new Program;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AppCore& core = *program->core;
    DeviceLink& link = core.link;
    FirmwareUpgrade& upgrade = core.upgrade;
    link.InitRxQueue(4096);
    link.BootloaderMode = true;
    upgrade.image.ClearMemoryRanges();
    upgrade.memoUpgradeConsole.clear();

    for (size_t at = 0; at < size; at += 64) {
        const size_t count = std::min<size_t>(64, size - at);
        link.rxQueue().append(
            QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(count)));
        link.OnBootPacketRx(int(count));
        check(link.rxQueue().QCount() < 64, "every whole packet is taken from the queue");
    }

    for (const MemoryRangeRec& range : upgrade.image.DeviceData.MemoryRanges) {
        if (range.MemoryRange == MemNone) continue;
        check(range.MemoryStart <= range.MemoryEnd, "a stored range does not wrap");
        check(range.MemoryEnd <= MemoryImage::MaxImageSize, "a stored range ends within 16 MiB");
    }
    const PICBootloader& bootloader = upgrade.bootloader;
    check(boot::getDataBytes(bootloader.GetDataReply).size() <= boot::DataFieldSize,
          "a read reply yields at most its field");
    check(boot::deviceInfoLines(bootloader.QueryReply).size() >= 5, "device info is complete");
    check(boot::extDeviceInfoLines(bootloader.ExtQueryReply).size() == 20,
          "extended device info is complete");

    const boot::MemoryRegion first = boot::readQueryReply(bootloader.QueryReply).regions[0];
    if (upgrade.image.SizeBuffers(first.start, first.length))
        check(upgrade.image.ProgramBuffer.size() <= size_t(MemoryImage::MaxImageSize),
              "an image is never larger than 16 MiB");
    return 0;
}
