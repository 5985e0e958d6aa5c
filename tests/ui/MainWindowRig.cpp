/*
 * Starts the real main window against a virtual HID board in a scratch folder and tears it down
 * again. The constructor writes the optional settings file, wires the virtual backend into a
 * controller, builds the main window and counts completed connections. createWindows adds the four
 * secondary windows. waitForConnection and mark use a connection count and a frame index to scope
 * what tests inspect. framesSinceMark and statusBarTexts turn the board's received frames and the
 * status bar into comparable text.
 */
#include "tests/ui/MainWindowRig.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTest>

#include <algorithm>

MainWindowRig::MainWindowRig(Board boardState, const QByteArray& settings, Timing timing) {
    // The destructor restores this folder, since the rig makes the scratch folder current for the
    // whole test.
    m_previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    if (!settings.isEmpty()) {
        QFile file(dir.filePath("VorelController1.INI"));
        // If the file cannot be opened, the window starts as if no settings were given.
        if (file.open(QIODevice::WriteOnly)) file.write(settings);
    }

    auto virtualBackend = std::make_unique<platform::VirtualHidBackend>();
    // A raw pointer is kept before ownership moves into the controller. It stays valid only while
    // the controller lives.
    backend = virtualBackend.get();
    backend->setReportLatencyMs(0);
    if (boardState == Board::Attached) backend->attach(board);
    controller = std::make_unique<platform::HidController>(std::move(virtualBackend));

    AppCore::Options options;
    options.programDir = dir.path();
    options.timing = timing;
    // The virtual board's vendor and product ids are passed as fallbacks, so the window can find
    // the board without settings.
    options.fallbackControllerIds = std::pair{QString::number(sim::VirtualControllerVendorId),
                                              QString::number(sim::VirtualControllerProductId)};
    window = std::make_unique<TformMain>(options, *controller, prompts);
    // The counter is connected before start, so the first handshake is counted too.
    QObject::connect(&window->core().link, &DeviceLink::connectionComplete,
                     [this] { ++m_connectionsCompleted; });
    controller->start();
    window->show();
    (void)QTest::qWaitForWindowExposed(window.get());
}

void MainWindowRig::createWindows() {
    AppCore& core = window->core();
    debug = std::make_unique<TformDebug>(core.service, core.console, core.prompts());
    script = std::make_unique<TformScript>(core.script, core.scriptTransfer, core.prompts(),
                                           core.settingsFiles);
    help = std::make_unique<TformHelp>(nullptr, dir.path());
    upgrade = std::make_unique<TformPICUpgrade>(core.upgrade, core.HexFileDir);
    window->setWindows(debug.get(), script.get(), help.get(), upgrade.get());
}

// Everything is torn down in reverse order of creation: the secondary windows first, then the main
// window that holds them, then the controller that owns the backend. The current folder is
// restored last.
MainWindowRig::~MainWindowRig() {
    upgrade.reset();
    help.reset();
    script.reset();
    debug.reset();
    window.reset();
    controller.reset();
    QDir::setCurrent(m_previousDir);
}

bool MainWindowRig::waitForConnection() {
    const bool connected =
        processEventsUntil([this] { return m_connectionsCompleted > m_connectionsAwaited; });
    m_connectionsAwaited = m_connectionsCompleted;
    mark();
    return connected;
}

std::vector<std::string> MainWindowRig::framesSinceMark() const {
    std::vector<std::string> frames;
    for (std::size_t i = m_mark; i < board->received.size(); ++i) {
        const sim::Frame& frame = board->received[i];
        // The first byte is the frame code and the payload follows. Code 0x23 with payload 90 0F
        // 0D 31 gives "23 90 0F 0D 31".
        QByteArray bytes(1, char(frame.code));
        bytes.append(reinterpret_cast<const char*>(frame.payload.data()),
                     qsizetype(frame.payload.size()));
        frames.push_back(bytes.toHex(' ').toUpper().toStdString());
    }
    return frames;
}

QStringList MainWindowRig::statusBarTexts() const {
    const QStatusBar* bar = window->statusBar();
    QList<QLabel*> shown;
    for (QLabel* label : bar->findChildren<QLabel*>())
        if (label->isVisibleTo(window.get())) shown << label;
    std::sort(shown.begin(), shown.end(), [bar](QLabel* a, QLabel* b) {
        // Labels are ordered by their left edge in the bar, not by creation order.
        return a->mapTo(bar, QPoint()).x() < b->mapTo(bar, QPoint()).x();
    });
    QStringList texts;
    for (QLabel* label : shown) {
        const int left = label->mapTo(bar, QPoint()).x();
        texts << QStringLiteral("%1 %2-%3")
                     .arg(label->objectName())
                     .arg(left)
                     .arg(left + label->width());
    }
    texts << QStringLiteral("bar %1").arg(bar->width());
    return texts;
}

QStringList MainWindowRig::twoStatusPanels() {
    // The left edges and the bar width of 500 are fixed expectations.
    return {"sbarInfoPanel0 2-262", "sbarInfoPanel1 264-500", "bar 500"};
}
