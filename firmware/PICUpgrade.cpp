#include "firmware/PICUpgrade.h"

#include "firmware/FirmwareUpgrade.h"
#include "firmware/UpgradePictures.h"
#include "ui/ScreenFit.h"
#include "ui/WindowFont.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr const char* UpgradeCaption = "Firmware Upgrade";
constexpr int FontPixelSize = 13;
constexpr const char* OptionsCaption = "&Options";
constexpr const char* DeviceInfoCaption = "&Device Info";
constexpr const char* ExtDeviceInfoCaption = "&Extended Device Info";
constexpr const char* VerifyCaption = "&Verify";
constexpr const char* SaveBoardFirmwareCaption = "&Save Board Firmware As...";
constexpr const char* ResetCaption = "&Reset PIC";
constexpr const char* ProgramCaption = "&Program";
constexpr const char* ProgressFormat = "%1: %2 of %3";
constexpr const char* ExitExplanation = "Reset the board, which leaves its bootloader";
} // namespace

TformPICUpgrade::TformPICUpgrade(FirmwareUpgrade& upgrade, const QString& hexFileDir,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_upgrade(upgrade) {
    setObjectName("TformPICUpgrade");
    setWindowTitle(UpgradeCaption);
    setFont(boldFont("Arial", QFont::SansSerif, FontPixelSize));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildMenu();
    buildToolBar();
    buildConsole();
    buildProgress();
    giveControlsWindowFont(this, memoUpgradeConsole);
    // The designed client area lies below the menu bar.
    resize(screen_fit::withMenuBar(*this, QSize(ClientWidth, ClientHeight)));

    connect(&m_upgrade, &FirmwareUpgrade::busyChanged, this, [this](bool busy) {
        setCommandsEnabled(!busy);
        // The last outcome stands until the next command.
        if (busy) m_progressRow->hide();
    });
    connect(&m_upgrade, &FirmwareUpgrade::progress, this, &TformPICUpgrade::showProgress);
    connect(&m_upgrade, &FirmwareUpgrade::finished, this,
            [this](FirmwareUpgrade::Command command, bool ok) {
                m_progressRow->hide();
                if (command == FirmwareUpgrade::Command::Program ||
                    command == FirmwareUpgrade::Command::Verify)
                    showOutcome(ok);
                // Where the board's firmware went, or why it went nowhere.
                const QStringList& lines = m_upgrade.memoUpgradeConsole.lines();
                if (command == FirmwareUpgrade::Command::Read && !lines.isEmpty())
                    showOutcomeText(lines.constLast());
            });
    connect(&m_upgrade, &FirmwareUpgrade::verifyPictureChanged, this,
            [this](int picture) { tbtnVerify->setIcon(upgrade_pictures::picture(picture)); });
    m_upgrade.windowCreated(hexFileDir);
    setCommandsEnabled(!m_upgrade.busy());
}

void TformPICUpgrade::buildMenu() {
    auto* bar = new QMenuBar(this);
    bar->setObjectName("MainMenu1");
    QMenu* options = bar->addMenu(OptionsCaption);
    options->setObjectName("menuOptions");
    menuGetdeviceInfo = options->addAction(DeviceInfoCaption);
    menuGetdeviceInfo->setObjectName("menuGetdeviceInfo");
    menuExtDeviceInfo = options->addAction(ExtDeviceInfoCaption);
    menuExtDeviceInfo->setObjectName("menuExtDeviceInfo");
    menuVerify = options->addAction(VerifyCaption);
    menuVerify->setObjectName("menuVerify");
    menuSaveBoardFirmware = options->addAction(SaveBoardFirmwareCaption);
    menuSaveBoardFirmware->setObjectName("menuSaveBoardFirmware");
    options->addSeparator()->setObjectName("N1");
    menuReset = options->addAction(ResetCaption);
    menuReset->setObjectName("menuReset");
    menuProgram = bar->addAction(ProgramCaption);
    menuProgram->setObjectName("menuProgram");
    layout()->setMenuBar(bar);

    FirmwareUpgrade& upgrade = m_upgrade;
    connect(menuGetdeviceInfo, &QAction::triggered, this, [&upgrade] { upgrade.deviceInfo(); });
    connect(menuExtDeviceInfo, &QAction::triggered, this, [&upgrade] { upgrade.extDeviceInfo(); });
    connect(menuVerify, &QAction::triggered, this, [&upgrade] { upgrade.verifyCommand(); });
    connect(menuSaveBoardFirmware, &QAction::triggered, this,
            [&upgrade] { upgrade.saveBoardFirmwareAs(); });
    connect(menuReset, &QAction::triggered, this, [&upgrade] { upgrade.resetDevice(); });
    connect(menuProgram, &QAction::triggered, this, [&upgrade] { upgrade.programCommand(); });
}

QToolButton* TformPICUpgrade::toolButton(const char* name, const char* hint, int picture) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setToolTip(hint);
    // A picture without a caption: a screen reader says the hint.
    button->setAccessibleName(hint);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setFixedSize(ToolButtonSize, ToolButtonSize);
    button->setIconSize(QSize(upgrade_pictures::PixelSize, upgrade_pictures::PixelSize));
    button->setIcon(upgrade_pictures::picture(picture));
    button->setAutoRaise(true);
    return button;
}

void TformPICUpgrade::buildToolBar() {
    auto* ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName("ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setFloatable(false);
    tbtnFileOpen = toolButton("tbtnFileOpen", "Open File", upgrade_pictures::OpenFile);
    tbtnProgram = toolButton("tbtnProgram", "Program Device", upgrade_pictures::ProgramDevice);
    tbtnVerify = toolButton("tbtnVerify", "Verify Device", m_upgrade.verifyPicture());
    tbtnClose = toolButton("tbtnClose", "Exit", upgrade_pictures::Exit);
    // Exit restarts the board: said before anyone presses it, to the eye and to a screen reader.
    tbtnClose->setStatusTip(ExitExplanation);
    tbtnClose->setAccessibleDescription(ExitExplanation);
    tbtnFileOpen->setShortcut(QKeySequence::Open);
    ToolBar1->setAccessibleName(QStringLiteral("Upgrade commands"));
    ToolBar1->addWidget(tbtnFileOpen);
    ToolBar1->addSeparator();
    ToolBar1->addWidget(tbtnProgram);
    ToolBar1->addWidget(tbtnVerify);
    ToolBar1->addSeparator();
    ToolBar1->addWidget(tbtnClose);
    layout()->addWidget(ToolBar1);

    FirmwareUpgrade& upgrade = m_upgrade;
    connect(tbtnFileOpen, &QToolButton::clicked, this, [&upgrade] { upgrade.open(); });
    connect(tbtnProgram, &QToolButton::clicked, this, [&upgrade] { upgrade.programCommand(); });
    connect(tbtnVerify, &QToolButton::clicked, this, [&upgrade] { upgrade.verifyCommand(); });
    // Exit resets the board; the window closes when the restarting bootloader goes away.
    connect(tbtnClose, &QToolButton::clicked, this, [&upgrade] { upgrade.resetDevice(); });
}

void TformPICUpgrade::buildConsole() {
    memoUpgradeConsole = new QPlainTextEdit(this);
    memoUpgradeConsole->setObjectName("memoUpgradeConsole");
    memoUpgradeConsole->setReadOnly(true);
    memoUpgradeConsole->setAccessibleName(QStringLiteral("Upgrade console"));
    memoUpgradeConsole->setTabChangesFocus(true);
    memoUpgradeConsole->setFont(boldFont("Courier New", QFont::Monospace, FontPixelSize));
    // Long lines (where a file's data lies, what was skipped) wrap at the window's edge rather
    // than run past it.
    memoUpgradeConsole->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memoUpgradeConsole->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A result below the edge is a hidden result: the bar comes when the text is longer than
    // the box, and every new line is scrolled into view.
    memoUpgradeConsole->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout()->addWidget(memoUpgradeConsole);

    const Console& console = m_upgrade.memoUpgradeConsole;
    for (const QString& line : console.lines())
        appendConsoleLine(line);
    connect(&console, &Console::lineAppended, this, &TformPICUpgrade::appendConsoleLine);
    connect(&console, &Console::cleared, memoUpgradeConsole, &QPlainTextEdit::clear);
    connect(&m_upgrade, &FirmwareUpgrade::verticalScrollBarWanted, memoUpgradeConsole,
            [this] { memoUpgradeConsole->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn); });
}

void TformPICUpgrade::appendConsoleLine(const QString& line) {
    memoUpgradeConsole->appendPlainText(line);
    QScrollBar* bar = memoUpgradeConsole->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// A line below the console that shows what a long command is doing and how far it is, and then
// how Program or Verify ended, until the next command. Its place stays when it is hidden, so
// the console keeps its height.
void TformPICUpgrade::buildProgress() {
    m_progressRow = new QWidget(this);
    m_progressRow->setObjectName("panelProgress");
    auto* row = new QHBoxLayout(m_progressRow);
    row->setContentsMargins(4, 2, 4, 2);
    m_progressText = new QLabel(m_progressRow);
    m_progressText->setObjectName("labelProgress");
    m_progressBar = new QProgressBar(m_progressRow);
    m_progressBar->setObjectName("progressUpgrade");
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedHeight(14);
    row->addWidget(m_progressText);
    row->addWidget(m_progressBar, 1);
    layout()->addWidget(m_progressRow);
    QSizePolicy policy = m_progressRow->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_progressRow->setSizePolicy(policy);
    m_progressRow->hide();
}

void TformPICUpgrade::showProgress(const QString& stage, int done, int total) {
    m_progressText->setText(QString(ProgressFormat).arg(stage).arg(done).arg(total));
    m_progressBar->setRange(0, std::max(total, 1));
    m_progressBar->setValue(std::min(done, std::max(total, 1)));
    m_progressBar->show();
    m_progressRow->show();
}

void TformPICUpgrade::showOutcome(bool ok) {
    QString outcome;
    if (const std::optional<bool> passed = m_upgrade.verifyPassed())
        outcome = *passed ? QStringLiteral("Verify passed!") : QStringLiteral("Verify failed!");
    else if (!ok && !m_upgrade.memoUpgradeConsole.lines().isEmpty())
        outcome = m_upgrade.memoUpgradeConsole.lines().constLast();
    showOutcomeText(outcome);
}

void TformPICUpgrade::showOutcomeText(const QString& outcome) {
    if (outcome.isEmpty()) return;
    m_progressText->setText(outcome);
    m_progressBar->hide();
    m_progressRow->show();
}

// Every command waits for the one running; without a good import Program and Verify stay
// usable and say what is missing.
void TformPICUpgrade::setCommandsEnabled(bool enabled) {
    for (QToolButton* button : {tbtnFileOpen, tbtnProgram, tbtnVerify, tbtnClose})
        button->setEnabled(enabled);
    for (QAction* action : {menuGetdeviceInfo, menuExtDeviceInfo, menuSaveBoardFirmware, menuVerify,
                            menuReset, menuProgram})
        action->setEnabled(enabled);
}

void TformPICUpgrade::showForBootloader() {
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TformPICUpgrade::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    // Connects from the event loop, not from inside the show, and only if still shown then.
    QTimer::singleShot(0, this, [this] {
        if (isVisible()) m_upgrade.connectOnShow();
    });
}

// Any way of closing (close box, Escape, the bootloader going away) hides the window.
void TformPICUpgrade::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) m_upgrade.windowClosed();
}
