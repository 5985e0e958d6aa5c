#include "app/Main.h"

#include "app/MotorDirectionButton.h"
#include "core/Prompts.h"
#include "core/SystemConventions.h"
#include "firmware/PICUpgrade.h"
#include "help/HelpScreen.h"
#include "script/ScriptForm.h"
#include "service/DebugWindow.h"
#include "ui/ProgramKeys.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr const char* MainCaption = "Vorel Controller ONE USB Control";
constexpr const char* MotorGroupCaption = "Motor %1";
constexpr const char* LEDGroupCaption = "LED %1";
constexpr const char* ForwardCaption = "Motor Forward";
constexpr const char* ReverseCaption = "Motor Reverse";
constexpr const char* FileMenuCaption = "&File";
constexpr const char* ScriptMenuCaption = "&Script";
constexpr const char* OptionsMenuCaption = "&Options";
constexpr const char* APILevelCaption = "&API Level";
constexpr const char* FactoryResetCaption = "Factory &Reset";
constexpr const char* FWUpdateCaption = "&Firmware Upgrade";
constexpr const char* HelpMenuCaption = "&Help";

// The hand controls' designed places in the client area: four columns, motors above LEDs.
constexpr int GroupLeft = 8;
constexpr int GroupPitch = 122;
constexpr int GroupWidth = 116;
constexpr int MotorGroupTop = 8;
constexpr int MotorGroupHeight = 126;
constexpr int LEDGroupTop = 142;
constexpr int LEDGroupHeightPerItem = 23;
constexpr int LEDGroupFrameHeight = 32; // title and margins around the items

constexpr int Panel0Width = 260;
constexpr int Panel1MinWidth = 50;

QString numbered(const char* format, int number) {
    return QString(format).arg(number);
}

QLabel* statusPanel(const QString& objectName) {
    auto* panel = new QLabel;
    panel->setObjectName(objectName);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    return panel;
}

} // namespace

TformMain::TformMain(AppCore::Options options, platform::HidController& hid,
                     platform::Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), m_core(std::move(options), hid, prompts) {
    setObjectName("TformMain");
    setWindowTitle(MainCaption);

    auto* client = new QWidget(this);
    client->setObjectName("panelHandControls");
    client->setFixedSize(DesignedClientWidth, DesignedClientHeight);
    setCentralWidget(client);
    for (int n = 1; n <= HandControls::MotorCount; ++n)
        buildMotorGroup(n);
    connect(&m_core.hand, &HandControls::motorValueChanged, this,
            [this](int motor, quint16 value) { showToggleCaption(motor, value); });
    for (int n = 1; n <= HandControls::LEDCount; ++n)
        buildLEDGroup(n);
    buildStatusBar();
    buildMenu();
    // The window always takes exactly the size of its menu, hand controls and status bar.
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    if (m_core.create()) cutToHandControls();

    // F1 and F12 act on their release wherever the focus is (F1 in every window of the
    // program, F12 in this one), before any control sees the key.
    QCoreApplication::instance()->installEventFilter(this);
}

void TformMain::setWindows(TformDebug* debug, TformScript* script, TformHelp* help,
                           TformPICUpgrade* upgrade) {
    m_debug = debug;
    m_script = script;
    m_help = help;
    m_upgrade = upgrade;
    connect(&m_core.link, &DeviceLink::bootloaderRemoved, upgrade, &QWidget::close);
    connect(&m_core.link, &DeviceLink::bootloaderTakenOver, upgrade,
            &TformPICUpgrade::showForBootloader);
    connect(&m_core.scriptTransfer, &ScriptTransfer::runningChanged, debug,
            [debug](bool running) { debug->setCommandsEnabled(!running); });
    connect(script, &TformScript::statusNote, this,
            [this](const QString& text) { m_core.status.SbarInfoMsg(text, -1); });
    // The quit key ends the program from every window, as File > Quit does here.
    for (QWidget* window : std::array<QWidget*, 4>{debug, script, help, upgrade})
        program_keys::addQuitKey(window, [this] { close(); });
}

void TformMain::buildMotorGroup(int motor) {
    const int index = motor - 1;
    auto* group = new QGroupBox(numbered(MotorGroupCaption, motor), centralWidget());
    group->setObjectName(QString("grpMotor%1").arg(motor));
    group->setGeometry(GroupLeft + index * GroupPitch, MotorGroupTop, GroupWidth, MotorGroupHeight);

    auto* toggle =
        new QPushButton(HandControls::toggleCaption(motor, m_core.hand.MotorValue(motor)));
    toggle->setObjectName(QString("btnMotor%1Off").arg(motor));
    auto* forward = new MotorDirectionButton(ForwardCaption);
    forward->setObjectName(QString("btnMotor%1FWD").arg(motor));
    auto* reverse = new MotorDirectionButton(ReverseCaption);
    reverse->setObjectName(QString("btnMotor%1RVS").arg(motor));

    auto* column = new QVBoxLayout(group);
    column->addWidget(toggle);
    column->addWidget(forward);
    column->addWidget(reverse);

    HandControls& hand = m_core.hand;
    connect(toggle, &QPushButton::clicked, this, [&hand, motor] { hand.toggleClicked(motor); });
    connectDirectionButton(forward, motor, true);
    connectDirectionButton(reverse, motor, false);
    btnMotorOff[index] = toggle;
    showToggleCaption(motor, m_core.hand.MotorValue(motor));
    // Four buttons of each caption: a screen reader names the motor too.
    forward->setAccessibleName(
        QStringLiteral("Motor %1: %2 (while held)").arg(motor).arg(ForwardCaption));
    reverse->setAccessibleName(
        QStringLiteral("Motor %1: %2 (while held)").arg(motor).arg(ReverseCaption));
}

void TformMain::showToggleCaption(int motor, quint16 value) {
    QPushButton* toggle = btnMotorOff.at(motor - 1);
    toggle->setText(HandControls::toggleCaption(motor, value));
    toggle->setAccessibleName(QStringLiteral("Motor %1: %2").arg(motor).arg(toggle->text()));
}

void TformMain::connectDirectionButton(MotorDirectionButton* button, int motor, bool forward) {
    HandControls& hand = m_core.hand;
    connect(button, &MotorDirectionButton::pressAction, this,
            [&hand, motor, forward] { hand.directionPressed(motor, forward); });
    connect(button, &MotorDirectionButton::clickAction, this,
            [&hand, motor, forward] { hand.directionClicked(motor, forward); });
    connect(button, &MotorDirectionButton::releaseAction, this,
            [&hand, motor] { hand.directionReleased(motor); });
}

void TformMain::buildLEDGroup(int led) {
    const int index = led - 1;
    const QStringList items = HandControls::ledItems(led);
    auto* group = new QGroupBox(numbered(LEDGroupCaption, led), centralWidget());
    group->setObjectName(QString("rzradiogrpLED%1").arg(led));
    group->setGeometry(GroupLeft + index * GroupPitch, LEDGroupTop, GroupWidth,
                       LEDGroupFrameHeight + LEDGroupHeightPerItem * int(items.size()));

    auto* column = new QVBoxLayout(group);
    auto* choices = new QButtonGroup(group);
    for (int item = 0; item < items.size(); ++item) {
        auto* radio = new QRadioButton(items.at(item));
        radio->setAccessibleName(QStringLiteral("LED %1: %2").arg(led).arg(items.at(item)));
        column->addWidget(radio);
        choices->addButton(radio, item);
    }
    column->addStretch();
    // The start selection is not a user's choice: it is made before the handler is connected,
    // so nothing is sent for it.
    choices->button(0)->setChecked(true);
    HandControls& hand = m_core.hand;
    connect(choices, &QButtonGroup::idToggled, this, [&hand, led](int item, bool checked) {
        if (checked) hand.ledChosen(led, item);
    });
    rzradiogrpLED[index] = group;
}

void TformMain::buildStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName("sbarInfo");
    bar->setFixedHeight(StatusBarHeight);
    bar->setSizeGripEnabled(false);

    auto* panels = new QWidget;
    auto* row = new QHBoxLayout(panels);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (int panel = 0; panel < StatusBarModel::PanelCount; ++panel)
        m_statusPanels[panel] = statusPanel(QString("sbarInfoPanel%1").arg(panel));
    m_statusPanels[0]->setFixedWidth(Panel0Width);
    m_statusPanels[1]->setMinimumWidth(Panel1MinWidth);
    row->addWidget(m_statusPanels[0]);
    row->addWidget(m_statusPanels[1], 1); // the last panel reaches the right edge

    m_statusSimpleText = statusPanel("sbarInfoSimpleText");
    // A long message is cut at the window's edge (whole in its tool tip and the console); it
    // must not widen the window, whose size is fixed to its contents.
    m_statusSimpleText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusPages = new QStackedWidget;
    m_statusPages->addWidget(panels);
    m_statusPages->addWidget(m_statusSimpleText);
    // Nor may a long text in the panels.
    m_statusPages->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // A normal (not permanent) widget, so menu status tips still show over it for a moment.
    bar->addWidget(m_statusPages, 1);
    setStatusBar(bar);

    connect(&m_core.statusBar, &StatusBarModel::changed, this, &TformMain::showStatusBar);
    showStatusBar();
}

void TformMain::showStatusBar() {
    const StatusBarModel& model = m_core.statusBar;
    m_statusSimpleText->setText(model.simpleText());
    m_statusSimpleText->setToolTip(model.simpleText());
    for (int panel = 0; panel < StatusBarModel::PanelCount; ++panel) {
        // A text longer than its panel is whole in the tool tip (and the console).
        m_statusPanels[panel]->setText(model.panelText(panel));
        m_statusPanels[panel]->setToolTip(model.panelText(panel));
    }
    m_statusPages->setCurrentWidget(model.simpleMode() ? static_cast<QWidget*>(m_statusSimpleText)
                                                       : m_statusPanels[0]->parentWidget());
}

void TformMain::buildMenu() {
    QMenu* menuFile = menuBar()->addMenu(FileMenuCaption);
    menuFile->setObjectName("menuFile");
    // "Quit" and Ctrl+Q on Linux, "Exit" and Alt+F4 on Windows.
    QAction* quit = menuFile->addAction(system_conventions::quitCaption());
    quit->setObjectName("menuQuit");
    // The system's own key first; Ctrl+Q too, which every window of the program takes.
    QList<QKeySequence> quitKeys{QKeySequence(system_conventions::quitShortcut())};
    if (!quitKeys.contains(program_keys::quitKey()))
        quitKeys.append(program_keys::quitKey());
    quit->setShortcuts(quitKeys);
    quit->setMenuRole(QAction::QuitRole);
    // Closing asks first when the script has unsaved changes, as the close box does.
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QAction* menuScript = menuBar()->addAction(ScriptMenuCaption);
    menuScript->setObjectName("menuScript");
    connect(menuScript, &QAction::triggered, this, &TformMain::menuScriptClick);

    QMenu* menuOptions = menuBar()->addMenu(OptionsMenuCaption);
    menuOptions->setObjectName("menuOptions");
    QAction* apiLevel = menuOptions->addAction(APILevelCaption);
    apiLevel->setObjectName("subOptions_APILevel");
    connect(apiLevel, &QAction::triggered, this, &TformMain::subOptions_APILevelClick);
    QAction* factoryReset = menuOptions->addAction(FactoryResetCaption);
    factoryReset->setObjectName("subOptions_FactoryReset");
    connect(factoryReset, &QAction::triggered, this, [this] { m_core.hand.factoryReset(); });
    // A factory reset would wipe the script memory under a running transfer; the motor and LED
    // commands stay usable.
    connect(&m_core.scriptTransfer, &ScriptTransfer::runningChanged, factoryReset,
            [factoryReset](bool running) { factoryReset->setEnabled(!running); });
    QAction* fwUpdate = menuOptions->addAction(FWUpdateCaption);
    fwUpdate->setObjectName("subOptions_FWUpdate");
    connect(fwUpdate, &QAction::triggered, this, [this] { m_core.upgrade.requestUpdateMode(); });

    QAction* menuHelp = menuBar()->addAction(HelpMenuCaption);
    menuHelp->setObjectName("menuHelp");
    connect(menuHelp, &QAction::triggered, this, [this] { m_help->showHelp(); });
}

// Creation step 13: the designed client area also holds room below the LEDs that this window
// does not use; the window ends at the bottom of the tallest LED group, "LED 3".
void TformMain::cutToHandControls() {
    const QGroupBox* led3 = rzradiogrpLED[2];
    centralWidget()->setFixedSize(DesignedClientWidth, led3->y() + led3->height());
}

void TformMain::menuScriptClick() {
    m_script->show();
    m_script->raise();
}

void TformMain::subOptions_APILevelClick() {
    m_core.prompts().showMessage(platform::Prompts::Kind::Information, m_core.hand.apiLevelText());
}

void TformMain::toggleDebugWindow() {
    if (m_debug->isVisible()) {
        m_debug->hide();
    } else {
        m_debug->show();
        m_debug->raise();
    }
}

bool TformMain::isProgramWindow(const QWidget* window) const {
    const std::array<const QWidget*, 5> windows{this, m_debug, m_script, m_help, m_upgrade};
    return window != nullptr && std::find(windows.begin(), windows.end(), window) != windows.end();
}

bool TformMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyRelease) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    const auto* key = static_cast<QKeyEvent*>(event);
    if (target == nullptr || key->isAutoRepeat()) return false;
    // Handled releases are consumed: an ignored key event climbs to the parent widgets and would
    // pass through this filter once more for each of them.
    if (program_keys::isHelpRelease(*key) && m_help != nullptr &&
        isProgramWindow(target->window())) {
        m_help->showHelp();
        return true;
    }
    if (key->key() == Qt::Key_F12 && target->window() == this && m_core.DebugWindowAvailable &&
        m_debug != nullptr) {
        toggleDebugWindow();
        return true;
    }
    return false;
}

void TformMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_showStepDone) {
        m_showStepDone = true;
        m_core.show();
    }
}

void TformMain::closeEvent(QCloseEvent* event) {
    // Cancel keeps the program running with everything as it was.
    if (m_script != nullptr && !m_script->settleUnsavedChanges()) {
        event->ignore();
        return;
    }
    // Running operations end here, each with its message, before the log closes; nothing waits
    // underneath, so the event loop sees the quit at once.
    m_core.close();
    // The other windows end with this one.
    const std::array<QWidget*, 4> others{m_debug, m_script, m_help, m_upgrade};
    for (QWidget* window : others) {
        if (window != nullptr) window->close();
    }
    event->accept();
    QCoreApplication::quit();
}
