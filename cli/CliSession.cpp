/*
 * Runs one command-line command over an AppCore's device link as a chain of asynchronous steps
 * driven by the Qt event loop. start() builds a SelectingBackend inside an HidController,
 * optionally tracing to a file, then the core, and connects signals that record open failures,
 * bootloader take-overs, scans, arrivals and progress. Each waiting step opens a CliWait through
 * beginWait(); watched signals or a deadline end it with a StepResult for the next continuation,
 * and orFail() and orReturn() turn failures into fail(). shown(), installed as the backend's
 * filter, decides what the link sees, and finish() records the exit code once and stops the loop
 * that exec() started.
 */
#include "cli/CliSession.h"

#include "cli/ExitCodes.h"
#include "cli/InterruptWatcher.h"
#include "cli/SelectingBackend.h"
#include "core/Settings.h"
#include "device/PacketDispatcher.h"
#include "platform/HidController.h"
#include "platform/HidTrace.h"
#include "script/ScriptTransfer.h"
#include "sim/VirtualController.h"

#include <QCoreApplication>

#include <limits>
#include <tuple>

namespace {

// Matched against whole console lines in awaitHandshake(); such a line ends the handshake wait
// with NoBoard.
constexpr const char* UnableToConnect = "Unable to connect to device!";

// A busy device counts as no board (exit_code::NoBoard) and a denied permission keeps its own
// code. Other, like any value the switch does not list, gives IoError.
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

// Prompts and progress both write to stderr, and progress also gets the terminal flag and the
// clock. The single-shot take-up timer runs the link's poll tick early; only takeUpSoon() starts
// it, after start() has made m_core.
CliSession::CliSession(CliEnvironment& environment, const CliOptions& cliOptions)
    : env(environment), options(cliOptions), m_prompts(environment.err),
      m_progress(environment.err, environment.errIsTerminal, environment.clockMs) {
    m_prompts.quiet = options.quiet;
    m_takeUp.setSingleShot(true);
    connect(&m_takeUp, &QTimer::timeout, this, [this] { m_core->link.DevicePollTick(); });
}

CliSession::~CliSession() {
    // The wait is abandoned first, before the core and controller that its watches hang on are
    // destroyed.
    m_wait.abandon();
    // The core holds references into the controller, which records into the trace.
    m_core.reset();
    // m_trace is declared before m_controller, so it is destroyed after it and the controller
    // never records into a deleted trace.
    m_controller.reset();
}

int CliSession::exec(const std::function<void()>& command) {
    // Queued, so `command` runs only once the event loop is running. A finish() it calls at once
    // then ends that loop, where QCoreApplication::exit() would do nothing before exec().
    QMetaObject::invokeMethod(this, command, Qt::QueuedConnection);
    return QCoreApplication::exec();
}

void CliSession::finish(int code) {
    // Only the first call sets the code. Later calls, like those from steps still on their way,
    // return here.
    if (finished()) return;
    m_exitCode = code;
    m_wait.abandon();
    m_progress.endLine();
    QCoreApplication::exit(code);
}

void CliSession::fail(int code, const QString& message) {
    if (finished()) return;
    m_progress.endLine();
    // Ctrl-C said as the bench says it, with whatever the step that it stopped had to add.
    const QString text = code != exit_code::Interrupted ? message
                         : message.isEmpty()            ? QStringLiteral("INTERRUPTED")
                                                        : QStringLiteral("INTERRUPTED: ") + message;
    // With Interrupted and an empty message this prints "voreldesk-cli: INTERRUPTED"; with "no
    // file written" it prints "voreldesk-cli: INTERRUPTED: no file written".
    env.err << "voreldesk-cli: " << text << Qt::endl;
    finish(code);
}

void CliSession::watchInterrupts() {
    // The watcher is parented to the session, so it is deleted with it. Each Ctrl-C it reports is
    // noted and then passed to interrupt().
    auto* watcher = new InterruptWatcher(this);
    connect(watcher, &InterruptWatcher::interrupted, this, [this] {
        note(QStringLiteral("Ctrl-C: ending the command"));
        interrupt();
    });
}

void CliSession::failUsage(const QString& message) {
    fail(exit_code::Usage, message + QStringLiteral(" (see --help)"));
}

StepDone CliSession::orFail(std::function<void()> next) {
    // The continuation owns `next`, moved in. On failure it prints the step's own code and
    // message.
    return [this, next = std::move(next)](const StepResult& result) {
        if (result.ok())
            next();
        else
            fail(result);
    };
}

StepDone CliSession::orReturn(std::function<void()> next) {
    return [this, next = std::move(next)](const StepResult& result) {
        if (result.ok()) return next();
        // The command then fails with the return's own result, not the interrupt's. Any other
        // failure fails at once.
        if (result.code == exit_code::Interrupted && canReturnToFirmware())
            return returnToFirmware([this](const StepResult& back) { fail(back); });
        fail(result);
    };
}

void CliSession::note(const QString& message) {
    if (options.quiet) return;
    // The progress line is closed first, so the note is not written onto the end of a drawn bar.
    m_progress.endLine();
    env.err << message << Qt::endl;
}

script_file::ReadRules CliSession::scriptReadRules(script_file::EmptyFile emptyFile) {
    return {emptyFile, [this](const QString& text) { note(text); }};
}

void CliSession::progress(const QString& stage, int done, int total) {
    if (!options.quiet) m_progress.update(stage, done, total, bytesPerItem(stage, total));
}

// Each item of a script stage is one quint32 control value, 4 bytes. A stage that is not listed
// counts items, not bytes, and gives 0.
double CliSession::bytesPerItem(const QString& stage, int total) const {
    // A script moves control values; the bootloader's packets each cover an equal part of the
    // program range (the last one may be shorter).
    if (stage == QLatin1String(transfer_text::Storing) ||
        stage == QLatin1String(transfer_text::Checking) ||
        stage == QLatin1String(transfer_text::Retrieving))
        return sizeof(quint32);
    // A read of the board into a file counts the few packets of its other ranges too.
    if ((stage != QLatin1String(boot_stage::Programming) &&
         stage != QLatin1String(boot_stage::Reading) &&
         stage != QLatin1String(boot_stage::ReadingBoard)) ||
        total <= 0)
        return 0;
    // For example, a program range of 4096 addresses at 3 bytes per address, sent as 96 packets,
    // gives 4096 × 3 / 96 = 128 bytes per packet. An empty or inverted range gives 0, and total ≤
    // 0 never reaches the division.
    const MemoryImage& image = m_core->upgrade.image;
    const MemoryRangeRec& range = image.ProgramRange();
    if (range.MemoryEnd <= range.MemoryStart) return 0;
    return double(range.MemoryEnd - range.MemoryStart) * image.BytesPerAddressOf(MemProgram) /
           total;
}

bool CliSession::start() {
    auto selection = std::make_unique<SelectingBackend>(env.makeBackend(options.simulatedBoards));
    m_selection = selection.get();
    m_controller = std::make_unique<platform::HidController>(std::move(selection));
    // The trace is opened before the core exists. If it cannot be opened, the command fails with
    // IoError and start() returns false with no core made.
    if (!options.trace.isEmpty()) {
        m_trace = std::make_unique<platform::HidTrace>(options.trace);
        if (!m_trace->isOpen()) {
            fail(exit_code::IoError, QStringLiteral("cannot open the trace file %1: %2")
                                         .arg(options.trace, m_trace->errorString()));
            return false;
        }
        m_controller->setTrace(m_trace.get());
    }

    AppCore::Options coreOptions;
    coreOptions.programDir = env.programDir;
    coreOptions.userConfigDir = env.userConfigDir;
    coreOptions.systemConfigDirs = env.systemConfigDirs;
    coreOptions.timing = env.timing;
    coreOptions.logFiles = false;
    coreOptions.errorsNameTheSetting = true;
    if (options.simulatedBoards > 0)
        coreOptions.fallbackControllerIds =
            std::pair{QString::number(sim::VirtualControllerVendorId),
                      QString::number(sim::VirtualControllerProductId)};
    m_core = std::make_unique<AppCore>(coreOptions, *m_controller, m_prompts);
    // A settings error has been printed by the prompts, with its own text.
    if (!m_core->create()) {
        finish(exit_code::Config);
        return false;
    }
    m_core->show();

    DeviceLink& link = m_core->link;
    // These connections are made before any wait watches the same signals, and Qt calls slots in
    // connection order. A wait's decide function therefore already sees the new open failure,
    // take-over flag or m_scanned.
    connect(&link, &DeviceLink::openFailed, this,
            [this](const QString& message, platform::HidOpenError::Reason reason) {
                m_openFailure = message;
                m_openFailureReason = reason;
            });
    connect(&link, &DeviceLink::bootloaderTakenOver, this,
            [this] { m_bootloaderTakenOver = true; });
    connect(&link, &DeviceLink::bootloaderRemoved, this, [this] { m_bootloaderTakenOver = false; });
    connect(m_controller.get(), &platform::HidController::OnDeviceChange, this,
            [this] { m_scanned = true; });
    connect(&m_core->upgrade, &FirmwareUpgrade::progress, this,
            [this](const QString& stage, int done, int total) { progress(stage, done, total); });
    connect(&m_core->scriptTransfer, &ScriptTransfer::progress, this,
            [this](const QString& stage, int done, int total) { progress(stage, done, total); });
    // Devices there from the start have long been attached.
    for (const platform::HidDeviceInfo& info : m_selection->allDevices())
        m_arrivals.insert(info.key, std::numeric_limits<qint64>::min() / 2);
    // A board set aside is forgotten once it has gone: plugged in again, it is a new board.
    connect(m_selection, &SelectingBackend::devicesChanged, this, [this] {
        // Devices still present keep their first-seen time and new ones get the current clock.
        // Those that are gone drop out of both m_arrivals and m_setAside.
        QSet<QString> present;
        QHash<QString, qint64> arrivals;
        for (const platform::HidDeviceInfo& info : m_selection->allDevices()) {
            present.insert(info.key);
            arrivals.insert(info.key, m_arrivals.value(info.key, env.clockMs()));
        }
        m_setAside.intersect(present);
        m_arrivals = arrivals;
    });
    if (!options.device.isEmpty()) {
        m_shownMode = Shown::One;
        m_shownKey = options.device;
    }
    // The filter is set before the controller starts, so its first scan is already filtered by
    // shown().
    m_selection->setFilter([this](const platform::HidDeviceInfo& info) { return shown(info); });
    m_controller->start();
    return true;
}

std::optional<QString> CliSession::kindOf(const platform::HidDeviceInfo& info) const {
    THIDInfo entry;
    // A vendor/product pair missing from the link's HID list is no known device. A known one is
    // the bootloader when its Info equals the bootloader name, and a controller otherwise.
    if (!m_core->link.HIDDeviceList.FindHIDInfo(info.vendorId, info.productId, entry))
        return std::nullopt;
    return entry.Info == QLatin1String(known_devices::BootloaderName)
               ? QStringLiteral("bootloader")
               : QStringLiteral("controller");
}

std::vector<CliSession::KnownDevice> CliSession::knownDevices() {
    std::vector<KnownDevice> found;
    for (const platform::HidDeviceInfo& info : m_selection->presentDevices())
        if (const std::optional<QString> kind = kindOf(info)) found.push_back({*kind, info});
    return found;
}

std::vector<CliSession::KnownDevice> CliSession::allKnownDevices() {
    std::vector<KnownDevice> found;
    for (const platform::HidDeviceInfo& info : m_selection->allDevices())
        if (const std::optional<QString> kind = kindOf(info)) found.push_back({*kind, info});
    return found;
}

// ---- What the link is shown

bool CliSession::shown(const platform::HidDeviceInfo& info) const {
    // A set-aside key is never shown, whatever the mode. After the mode come any bootloader while
    // m_showBootloaders is set, then any controller missing from the reset snapshot. For example,
    // with snapshot {A} and the board returning as B, B is shown and A is not; with no snapshot
    // the last check is false.
    if (m_setAside.contains(info.key)) return false;
    if (m_shownMode == Shown::All || (m_shownMode == Shown::One && info.key == m_shownKey))
        return true;
    const std::optional<QString> kind = kindOf(info);
    if (m_showBootloaders && kind == QLatin1String("bootloader")) return true;
    return m_presentAtReset && kind == QLatin1String("controller") &&
           !m_presentAtReset->contains(info.key);
}

void CliSession::rescan() {
    m_controller->rescan();
}

void CliSession::showOnly(const QString& key) {
    m_shownMode = Shown::One;
    m_shownKey = key;
    m_showBootloaders = false;
    m_presentAtReset.reset();
    rescan();
}

void CliSession::showNothing() {
    m_shownMode = Shown::Nothing;
    m_showBootloaders = false;
    m_presentAtReset.reset();
    rescan();
}

void CliSession::setAside(const QString& key) {
    // Only while it is there: a path the system gives to the next board must not stay hidden.
    const std::vector<platform::HidDeviceInfo> present = m_selection->allDevices();
    // A key for no attached device is ignored. A kept key is dropped by the devicesChanged handler
    // once its device has gone.
    if (std::none_of(present.begin(), present.end(),
                     [&key](const platform::HidDeviceInfo& info) { return info.key == key; }))
        return;
    m_setAside.insert(key);
    rescan();
}

// ---- Waiting for devices

std::optional<StepResult> CliSession::openFailure() const {
    // An empty message means no open failure has been reported; the remembered reason picks the
    // exit code.
    if (m_openFailure.isEmpty()) return std::nullopt;
    return StepResult{exitCodeFor(m_openFailureReason), m_openFailure};
}

// What the first scan (or the one after a new selection) decides: `present`, or with --wait
// nothing yet, or without it the board is missing.
std::optional<StepResult> CliSession::presence(bool present, const QString& absent) const {
    if (const auto failure = openFailure()) return failure;
    if (!m_scanned) return std::nullopt;
    if (present) return StepResult{};
    if (options.waitSeconds) return std::nullopt;
    return StepResult{exit_code::NoBoard, absent};
}

std::optional<std::pair<int, StepResult>> CliSession::waitDeadline(const QString& absent) const {
    // No --wait, or --wait=0 (without limit), sets no deadline. For example, --wait=5 gives
    // env.timing.ms(5000) and TimedOut with "no controller or bootloader found within 5 s".
    if (!options.waitSeconds || *options.waitSeconds == 0) return std::nullopt;
    return std::pair{env.timing.ms(*options.waitSeconds * 1000),
                     StepResult{exit_code::TimedOut,
                                absent + QStringLiteral(" within %1 s").arg(*options.waitSeconds)}};
}

void CliSession::beginWait(Activity activity, StepDone done) {
    m_activity = activity;
    m_wait.begin([this, done = std::move(done)](const StepResult& result) {
        // Cleared before `done` runs, so the next step's beginWait() can set its own activity.
        m_activity = Activity::None;
        done(result);
    });
}

// An interrupt that came between two steps ends the next one before it starts.
bool CliSession::acceptsInterrupt(const StepDone& done) {
    if (!m_interrupted) return false;
    // `done` is called at once with an empty message, so fail() prints just "INTERRUPTED".
    done({exit_code::Interrupted, {}});
    return true;
}

void CliSession::awaitDevices(const std::function<std::optional<StepResult>()>& decide,
                              std::optional<std::pair<int, StepResult>> deadline, StepDone done) {
    if (acceptsInterrupt(done)) return;
    beginWait(Activity::Devices, std::move(done));
    const auto look = [this, decide] {
        if (const std::optional<StepResult> result = decide()) m_wait.end(*result);
    };
    // The link handles each of these before the wait looks (it connected first).
    m_wait.watch(m_controller.get(), &platform::HidController::OnDeviceChange, look);
    m_wait.watch(m_controller.get(), &platform::HidController::OnDeviceUnplug, look);
    m_wait.watch(&m_core->link, &DeviceLink::openFailed, look);
    m_wait.watch(&m_core->link, &DeviceLink::bootloaderTakenOver, look);
    m_wait.watch(m_selection, &SelectingBackend::devicesChanged, look);
    if (deadline) m_wait.setDeadline(deadline->first, deadline->second);
    // One look right away decides a state the devices have already reached, such as a board
    // present before the wait began.
    look();
}

void CliSession::waitForKnownDevice(StepDone done) {
    const QString absent = QStringLiteral("no controller or bootloader found");
    awaitDevices([this, absent] { return presence(!knownDevices().empty(), absent); },
                 waitDeadline(absent), std::move(done));
}

// ---- Connecting to the board

void CliSession::connectBoard(StepDone done) {
    // Index 0 is taken as no board configured. The error names the first slot's product-id key and
    // where the settings live.
    if (m_core->link.ActiveDeviceIndex == 0)
        return done(
            {exit_code::Config, QStringLiteral("no board is configured: set \"%1\" in %2")
                                    .arg(QLatin1String(known_devices::ControllerSlots[0].pidKey),
                                         m_core->settingsFiles.settingPlace())});
    if (options.serial.isEmpty()) return connectSelected(std::move(done));

    // Each board in turn, until one reports the serial number asked for.
    waitForKnownDevice([this, done = std::move(done)](const StepResult& found) {
        if (!found.ok()) return done(found);
        std::vector<QString> keys;
        for (const KnownDevice& device : knownDevices())
            if (device.kind == QLatin1String("controller")) keys.push_back(device.info.key);
        connectBySerial(std::move(keys), done);
    });
}

void CliSession::connectBySerial(std::vector<QString> keys, StepDone done) {
    // Tries the first key with only it shown, then recurses on the rest. A board with another
    // serial is noted and skipped, while a failed connection ends the whole search. For example,
    // with keys [A, B] and the serial on B, A is connected and noted, then B matches.
    if (keys.empty())
        return done({exit_code::NoBoard,
                     QStringLiteral("no board with serial number %1 found").arg(options.serial)});
    const QString key = keys.front();
    keys.erase(keys.begin());
    showOnly(key);
    connectSelected([this, key, keys = std::move(keys), done](const StepResult& result) {
        if (!result.ok()) return done(result);
        // The link's serial carries dispatch::SerialNumberPrefix, so the wanted text is built the
        // same way, and the prefix is cut off for the note.
        const QString wanted = QLatin1String(dispatch::SerialNumberPrefix) + options.serial;
        if (m_core->link.SerialNumberStr == wanted) return done(result);
        note(QStringLiteral("%1 has serial number %2")
                 .arg(key, m_core->link.SerialNumberStr.mid(
                               int(qstrlen(dispatch::SerialNumberPrefix)))));
        connectBySerial(keys, done);
    });
}

void CliSession::connectSelected(StepDone done) {
    DeviceLink& link = m_core->link;
    const QString name = QLatin1String(known_devices::ControllerSlots[0].name);
    // With --device set this reads "no <name> at <path>", which waitDeadline() extends with
    // "within N s".
    const QString absent = options.device.isEmpty()
                               ? QStringLiteral("no %1 found").arg(name)
                               : QStringLiteral("no %1 at %2").arg(name, options.device);
    awaitDevices([this, &link, absent] { return presence(link.ActiveDevice != nullptr, absent); },
                 waitDeadline(absent),
                 [this, done = std::move(done)](const StepResult& present) {
                     if (!present.ok()) return done(present);
                     awaitHandshake(done);
                 });
}

void CliSession::awaitHandshake(StepDone done) {
    if (acceptsInterrupt(done)) return;
    DeviceLink& link = m_core->link;
    // The board may have gone while the step before handed over.
    if (!link.ActiveDevice)
        return done({exit_code::NoBoard, QStringLiteral("the board went away while connecting")});
    note(QStringLiteral("Connecting to %1 at %2")
             .arg(QLatin1String(known_devices::ControllerSlots[0].name),
                  link.ActiveDevice->info().key));
    beginWait(Activity::Devices, [this, done = std::move(done)](const StepResult& result) {
        // The poll timer would start the next handshake; this command is done with handshakes.
        m_core->link.timerInterval().stop();
        m_takeUp.stop();
        done(result);
    });
    m_wait.watch(&link, &DeviceLink::connectionComplete, [this] { m_wait.end({}); });
    // A board-type line sets boardType(), and the exact UnableToConnect line ends the wait with
    // NoBoard.
    m_wait.watch(&m_core->console, &Console::lineAppended, [this](const QString& line) {
        if (line.startsWith(QLatin1String(dispatch::BoardTypePrefix)))
            m_boardType = line.mid(int(qstrlen(dispatch::BoardTypePrefix)));
        if (line == QLatin1String(UnableToConnect))
            m_wait.end({exit_code::NoBoard,
                        QStringLiteral("the board did not answer the connection request (%1)")
                            .arg(QLatin1String(UnableToConnect))});
    });
    // Runs after each device change or unplug; only a lost active device ends the wait.
    const auto gone = [this, &link] {
        if (!link.ActiveDevice)
            m_wait.end(
                {exit_code::NoBoard, QStringLiteral("the board went away while connecting")});
    };
    m_wait.watch(m_controller.get(), &platform::HidController::OnDeviceChange, gone);
    m_wait.watch(m_controller.get(), &platform::HidController::OnDeviceUnplug, gone);
    takeUpSoon();
}

void CliSession::takeUpSoon() {
    const DeviceLink& link = m_core->link;
    const platform::HidDevice* device = nullptr;
    // The shown board comes first; the bootloader is taken up only when there is no active device
    // still to initialise.
    if (link.ActiveDevice && !link.HIDDeviceList.initDone(link.ActiveDeviceIndex))
        device = link.ActiveDevice;
    else if (link.BootloaderDevice && !link.HIDDeviceList.initDone(known_devices::BootloaderIndex))
        device = link.BootloaderDevice;
    if (!device || m_takeUp.isActive()) return;
    // For example, if the settle period comes to 500 ms and the device arrived 200 ms ago, the
    // timer fires in 300 ms. A longer attachment gives a negative wait, which is clamped to 0.
    const qint64 settle =
        env.timing.ms(periods::ArrivalSettleMs) - attachedForMs(device->info().key);
    m_takeUp.start(int(std::max<qint64>(0, settle)));
}

qint64 CliSession::attachedForMs(const QString& key) const {
    const auto arrival = m_arrivals.constFind(key);
    // A key never seen counts as just attached (0 ms). Devices present at the start hold min()/2,
    // which clockMs() minus it cannot overflow; their huge age makes the settle wait 0.
    return arrival == m_arrivals.constEnd() ? 0 : env.clockMs() - *arrival;
}
