#include "ConnectionCheck.h"

#include "EventLoopWait.h"
#include "PrintedPrompts.h"
#include "Verdict.h"
#include "app/AppCore.h"
#include "platform/HidController.h"
#include "platform/HidapiBackend.h"
#include "sim/VirtualController.h"

#include <QDir>
#include <QTemporaryDir>

namespace {

// A handshake takes a device poll and a few replies; this only ends a run that will not connect.
constexpr int ConnectionTimeoutMs = 30000;

} // namespace

void checkConnectionThroughCore(Verdict& verdict) {
    // The program writes its log and data files into the current folder.
    QTemporaryDir dir;
    if (!verdict.check(dir.isValid(), "a writable folder for the program's files")) return;
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());

    {
        platform::HidController controller(std::make_unique<platform::HidapiBackend>());
        PrintedPrompts prompts(verdict);
        AppCore::Options options;
        options.programDir = dir.path();
        options.timing = Timing{1};
        options.fallbackControllerIds = {{QString::number(sim::VirtualControllerVendorId),
                                          QString::number(sim::VirtualControllerProductId)}};
        AppCore core(options, controller, prompts);
        core.create();
        core.show();
        controller.start();

        const bool connected = waitUntil(
            [&] { return core.console.lines().contains(QStringLiteral("Connection complete")); },
            ConnectionTimeoutMs);
        verdict.check(connected, "the program connects to the board: \"Connection complete\"");
        for (const QString& line : core.console.lines())
            verdict.note(QStringLiteral("console: ") + line);
    }

    QDir::setCurrent(previousDir);
}
