#include "cli/CliSession.h"

#include "cli/ExitCodes.h"
#include "cli/SelectingBackend.h"
#include "core/Settings.h"
#include "device/PacketDispatcher.h"
#include "platform/HidController.h"
#include "platform/HidTrace.h"
#include "sim/VirtualController.h"

#include <QDir>
#include <QScopeGuard>
#include <QTimer>

namespace {

constexpr const char* UnableToConnect = "Unable to connect to device!";

// How long a board may take to restart as its bootloader, and back: a guard against a device
// that never comes, in real time whatever the timer periods (the restart is the device's own).
constexpr int BootloaderArrivalMs = 10000;
constexpr int BoardReturnMs = 10000;

int exitCodeFor(platform::HidOpenError::Reason reason) {
    switch (reason) {
    case platform::HidOpenError::Reason::PermissionDenied:
        return exit_code::PermissionDenied;
    case platform::HidOpenError::Reason::Busy:
        return exit_code::NoBoard;
    case platform::HidOpenError::Reason::Other:
        break;
    }
    return exit_code::IoError;
}

} // namespace

CliSession::CliSession(CliEnvironment& environment, const CliOptions& cliOptions)
    : env(environment), options(cliOptions), m_prompts(environment.err),
      m_progress(environment.err, environment.errIsTerminal) {
    m_prompts.quiet = options.quiet;
}

CliSession::~CliSession() {
    // The core holds references into the controller, which records into the trace.
    m_core.reset();
    m_controller.reset();
}

int CliSession::fail(int code, const QString& message) {
    m_progress.endLine();
    env.err << "voreldesk-cli: " << message << Qt::endl;
    return code;
}

void CliSession::note(const QString& message) {
    if (options.quiet) return;
    m_progress.endLine();
    env.err << message << Qt::endl;
}

void CliSession::progress(const QString& stage, int done, int total) {
    if (!options.quiet) m_progress.update(stage, done, total);
}

int CliSession::start() {
    auto selection = std::make_unique<SelectingBackend>(env.makeBackend(options.simulate));
    m_selection = selection.get();
    m_selection->select(options.device);
    m_controller = std::make_unique<platform::HidController>(std::move(selection));
    if (!options.trace.isEmpty()) {
        m_trace = std::make_unique<platform::HidTrace>(options.trace);
        if (!m_trace->isOpen())
            return fail(exit_code::IoError, QStringLiteral("cannot open the trace file %1: %2")
                                                .arg(options.trace, m_trace->errorString()));
        m_controller->setTrace(m_trace.get());
    }

    AppCore::Options coreOptions;
    coreOptions.programDir = env.programDir;
    coreOptions.timing = env.timing;
    coreOptions.logFiles = false;
    if (options.simulate)
        coreOptions.fallbackControllerIds =
            std::pair{QString::number(sim::VirtualControllerVendorId),
                      QString::number(sim::VirtualControllerProductId)};
    m_core = std::make_unique<AppCore>(coreOptions, *m_controller, m_prompts);
    // A settings error has been printed by the prompts, with its own text.
    if (!m_core->create()) return exit_code::Config;
    m_core->show();

    DeviceLink& link = m_core->link;
    QObject::connect(&link, &DeviceLink::openFailed,
                     [this](const QString& message, platform::HidOpenError::Reason reason) {
                         m_openFailure = message;
                         m_openFailureReason = reason;
                     });
    QObject::connect(m_controller.get(), &platform::HidController::OnDeviceChange,
                     [this] { m_scanned = true; });
    m_controller->start();
    return exit_code::Ok;
}

std::vector<CliSession::KnownDevice> CliSession::knownDevices() {
    std::vector<KnownDevice> found;
    for (const platform::HidDeviceInfo& info : m_selection->presentDevices()) {
        THIDInfo entry;
        if (!m_core->link.HIDDeviceList.FindHIDInfo(info.vendorId, info.productId, entry)) continue;
        const bool bootloader = entry.Info == QLatin1String(known_devices::BootloaderName);
        found.push_back(
            {bootloader ? QStringLiteral("bootloader") : QStringLiteral("controller"), info});
    }
    return found;
}

std::optional<int> CliSession::deadlineMs() const {
    if (!options.waitSeconds || *options.waitSeconds == 0) return std::nullopt;
    return env.timing.ms(*options.waitSeconds * 1000);
}

// Waits for the first scan and, with --wait, for `present`; fails with `absent` otherwise.
int CliSession::waitForDevice(const std::function<bool()>& present, const QString& absent) {
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut] { timedOut = true; });
    if (const std::optional<int> ms = deadlineMs()) deadline.start(*ms);
    const bool waiting = options.waitSeconds.has_value();
    // Nothing counts before the scan that follows the start or a new selection.
    DeviceLink::waitUntil([&] {
        return !m_openFailure.isEmpty() || timedOut || (m_scanned && (present() || !waiting));
    });
    if (!m_openFailure.isEmpty()) return fail(exitCodeFor(m_openFailureReason), m_openFailure);
    if (m_scanned && present()) return exit_code::Ok;
    if (timedOut)
        return fail(exit_code::TimedOut,
                    absent + QStringLiteral(" within %1 s").arg(*options.waitSeconds));
    return fail(exit_code::NoBoard, absent);
}

int CliSession::waitForKnownDevice() {
    return waitForDevice([this] { return !knownDevices().empty(); },
                         QStringLiteral("no controller or bootloader found"));
}

int CliSession::connectBoard() {
    if (m_core->link.ActiveDeviceIndex == 0)
        return fail(exit_code::Config,
                    QStringLiteral("no board is configured: set \"%1\" in %2")
                        .arg(QLatin1String(known_devices::ControllerSlots[0].pidKey),
                             QDir(env.programDir).filePath(settings::FileName)));
    if (options.serial.isEmpty()) return connectSelected();

    // Each board in turn, until one reports the serial number asked for.
    if (const int code = waitForKnownDevice()) return code;
    const QString wanted = QLatin1String(dispatch::SerialNumberPrefix) + options.serial;
    for (const KnownDevice& device : knownDevices()) {
        if (device.kind != QLatin1String("controller")) continue;
        // Scanned at once, so the link has let go of the board before and taken this one.
        m_selection->select(device.info.key);
        m_controller->rescan();
        if (const int code = connectSelected()) return code;
        if (m_core->link.SerialNumberStr == wanted) return exit_code::Ok;
        note(QStringLiteral("%1 has serial number %2")
                 .arg(device.info.key, m_core->link.SerialNumberStr.mid(
                                           int(qstrlen(dispatch::SerialNumberPrefix)))));
    }
    return fail(exit_code::NoBoard,
                QStringLiteral("no board with serial number %1 found").arg(options.serial));
}

int CliSession::enterBootloader() {
    DeviceLink& link = m_core->link;
    bool takenOver = false;
    const QMetaObject::Connection taking = QObject::connect(&link, &DeviceLink::bootloaderTakenOver,
                                                            [&takenOver] { takenOver = true; });
    const auto release = qScopeGuard([&taking] { QObject::disconnect(taking); });

    if (const int code = waitForKnownDevice()) return code;
    if (!link.BootloaderDevice) {
        if (const int code = connectBoard()) return code;
        note(QStringLiteral("Handing the board over to its bootloader"));
        if (!m_core->upgrade.requestUpdateMode())
            return fail(exit_code::IoError, QStringLiteral("writing to the board failed"));
    }
    // The device poll takes the bootloader over once it is there.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut] { timedOut = true; });
    deadline.start(BootloaderArrivalMs);
    DeviceLink::waitUntil([&] { return takenOver || timedOut || !m_openFailure.isEmpty(); });
    if (!m_openFailure.isEmpty()) return fail(exitCodeFor(m_openFailureReason), m_openFailure);
    if (!takenOver)
        return fail(exit_code::TimedOut, QStringLiteral("the bootloader did not appear"));
    note(QStringLiteral("Connecting to the bootloader at %1")
             .arg(link.BootloaderDevice->info().key));
    if (!runUpgradeCommand([this] { m_core->upgrade.connectOnShow(); }))
        return fail(exit_code::NoBoard, QStringLiteral("the bootloader did not answer"));
    return exit_code::Ok;
}

bool CliSession::runUpgradeCommand(const std::function<void()>& start) {
    std::optional<bool> outcome;
    const QMetaObject::Connection done =
        QObject::connect(&m_core->upgrade, &FirmwareUpgrade::finished,
                         [&outcome](FirmwareUpgrade::Command, bool ok) { outcome = ok; });
    start();
    DeviceLink::waitUntil([&outcome] { return outcome.has_value(); });
    QObject::disconnect(done);
    return *outcome;
}

int CliSession::awaitBoardBack() {
    DeviceLink& link = m_core->link;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut] { timedOut = true; });
    deadline.start(BoardReturnMs);
    DeviceLink::waitUntil([&] { return link.ActiveDevice != nullptr || timedOut; });
    if (!link.ActiveDevice)
        return fail(exit_code::TimedOut,
                    QStringLiteral("the board did not come back after the reset"));
    return connectSelected();
}

int CliSession::connectSelected() {
    DeviceLink& link = m_core->link;
    const QString absent =
        options.device.isEmpty()
            ? QStringLiteral("no %1 found")
                  .arg(QLatin1String(known_devices::ControllerSlots[0].name))
            : QStringLiteral("no %1 at %2")
                  .arg(QLatin1String(known_devices::ControllerSlots[0].name), options.device);
    if (const int code = waitForDevice([&link] { return link.ActiveDevice != nullptr; }, absent))
        return code;

    note(QStringLiteral("Connecting to %1 at %2")
             .arg(QLatin1String(known_devices::ControllerSlots[0].name),
                  link.ActiveDevice->info().key));
    enum class Outcome { Waiting, Connected, Unanswered, Gone } outcome = Outcome::Waiting;
    const QMetaObject::Connection completed = QObject::connect(
        &link, &DeviceLink::connectionComplete, [&outcome] { outcome = Outcome::Connected; });
    const QMetaObject::Connection lines =
        QObject::connect(&m_core->console, &Console::lineAppended, [&](const QString& line) {
            if (line.startsWith(QLatin1String(dispatch::BoardTypePrefix)))
                m_boardType = line.mid(int(qstrlen(dispatch::BoardTypePrefix)));
            if (line == QLatin1String(UnableToConnect)) outcome = Outcome::Unanswered;
        });
    DeviceLink::waitUntil([&] {
        if (!link.ActiveDevice && outcome == Outcome::Waiting) outcome = Outcome::Gone;
        return outcome != Outcome::Waiting;
    });
    QObject::disconnect(completed);
    QObject::disconnect(lines);
    // The poll timer would start the next handshake; this command is done with handshakes.
    link.timerInterval().stop();

    switch (outcome) {
    case Outcome::Connected:
        return exit_code::Ok;
    case Outcome::Unanswered:
        return fail(exit_code::NoBoard,
                    QStringLiteral("the board did not answer the connection request (%1)")
                        .arg(QLatin1String(UnableToConnect)));
    case Outcome::Gone:
    case Outcome::Waiting:
        break;
    }
    return fail(exit_code::NoBoard, QStringLiteral("the board went away while connecting"));
}
