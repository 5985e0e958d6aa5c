/*
 * A service window that holds three command groups across the top (serial number, three test
 * buttons, flash test and dump) and a console view filling the rest. Buttons forward to
 * ServiceCommands, and their errors appear through the prompts. The console view mirrors a Console
 * model: it loads the model's lines once, then follows its lineAppended and cleared signals, and a
 * double-click on the view clears the model itself. The serial-number edit is checked whenever the
 * focus moves from it to another control of this window, through an application-wide focusChanged
 * connection that the destructor drops. setCommandsEnabled switches all three groups at once.
 */
#include "service/DebugWindow.h"

#include "core/Console.h"
#include "core/Prompts.h"
#include "service/ServiceCommands.h"
#include "ui/AccessibleWindows.h"
#include "ui/ScreenFit.h"
#include "ui/WindowFont.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>

namespace {

constexpr const char* DebugCaption = "Command Window";
constexpr const char* SetSNGroupCaption = "Set S/N";
constexpr const char* GetSNfmDBCaption = "Get S/N from Database";
constexpr const char* TestGroupCaption = "Test Functions";
constexpr const char* FlashGroupCaption = "Flash Memory";
constexpr const char* FlashDumpCaption = "Flash Dump";
constexpr const char* SourceCaption = "Source";
// A radio's index in this array is its id in the button group, which flashSource passes on as the
// source byte: PIC 0, SST 1.
constexpr std::array<const char*, 2> SourceItems{"PIC", "SST"};
// Highest index the Flash Dump spin box accepts; the lowest is 0.
constexpr int FlashIndexMax = 100;

// Three groups side by side across the top, the console below them.
constexpr int GroupTop = 2;
// The groups take the band from 2 to 112 pixels down; everything under ConsoleTop belongs to the
// console.
constexpr int GroupHeight = 110;
constexpr int SetSNGroupWidth = 186;
constexpr int TestGroupWidth = 110;
constexpr int GroupGap = 2;
constexpr int ConsoleHeight = 399;
constexpr int ConsoleTop = TformDebug::ClientHeight - ConsoleHeight;
// On a screen too low for the designed height the console gives way, down to a few lines.
constexpr int MinConsoleHeight = 120;

// Tight margins and spacing for the small fixed-height groups; the group box owns the layout.
QVBoxLayout* compactColumn(QWidget* group) {
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(6, 4, 6, 6);
    column->setSpacing(3);
    return column;
}

} // namespace

// A title bar with only WindowTitleHint under CustomizeWindowHint shows the caption without the
// minimise, maximise and close buttons.
TformDebug::TformDebug(ServiceCommands& service, Console& console, platform::Prompts& prompts,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_service(service), m_console(console), m_prompts(prompts) {
    exposePlainWindowsAsWindows();
    setObjectName("TformDebug");
    setWindowTitle(DebugCaption);
    setFont(boldFont("Arial", QFont::SansSerif));
    setFixedWidth(ClientWidth);
    // The width never changes; the height can shrink until only MinConsoleHeight of console
    // remains below the groups.
    setMinimumHeight(ConsoleTop + MinConsoleHeight);

    QWidget* setSN = buildSetSNGroup();
    QWidget* tests = buildTestGroup();
    QWidget* flash = buildFlashGroup();
    setSN->setGeometry(0, GroupTop, SetSNGroupWidth, GroupHeight);
    tests->setGeometry(SetSNGroupWidth + GroupGap, GroupTop, TestGroupWidth, GroupHeight);
    // QRect::right() is left plus width minus one, hence the +1: with the tests group at 188 and
    // 110 wide, right() is 297, so the flash group starts at 300 and takes the rest of
    // ClientWidth.
    const int flashLeft = tests->geometry().right() + 1 + GroupGap;
    flash->setGeometry(flashLeft, GroupTop, ClientWidth - flashLeft, GroupHeight);
    // Kept so setCommandsEnabled can switch the three groups together.
    m_commandGroups = {setSN, tests, flash};
    buildConsole();
    // The console keeps its Courier New.
    giveControlsWindowFont(this, memoConsole);
    screen_fit::fitToScreen(*this, QSize(ClientWidth, ClientHeight));
    // The window opens with the focus on the console, not on the empty edit box: otherwise the
    // first click on any button would leave the edit box, show the format error and be lost.
    memoConsole->setFocus();

    // Leaving the edit box for another control of this window checks it; the window merely
    // losing activation does not.
    m_focusWatch =
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
            // A null `now` means the focus left the application, and a widget in another window
            // means the user went elsewhere; only a move to one of this window's own controls
            // triggers the check.
            if (old == editSetSN && now != nullptr && now->window() == this) editSetSNExit();
        });
}

// Destroying the controls moves the focus, and the application reports that while this
// window is already half gone; the watch must not see it.
TformDebug::~TformDebug() {
    disconnect(m_focusWatch);
}

void TformDebug::setCommandsEnabled(bool enabled) {
    // Disabling a group box also disables every control inside it.
    for (QWidget* group : m_commandGroups)
        group->setEnabled(enabled);
}

QWidget* TformDebug::buildSetSNGroup() {
    auto* group = new QGroupBox(SetSNGroupCaption, this);
    editSetSN = new QLineEdit;
    editSetSN->setObjectName("editSetSN");
    editSetSN->setAccessibleName(QStringLiteral("Serial number (8 characters)"));
    btnSetSN = new QPushButton(service_text::SetSNCaption);
    btnSetSN->setObjectName("btnSetSN");
    btnSetSN->setAccessibleName(QStringLiteral("Set S/N: write the serial number into the board"));
    // Starts disabled because the edit starts empty; a well-formed entry or ticking the checkbox
    // enables it.
    btnSetSN->setEnabled(false);
    cboxGetSNfmDB = new QCheckBox(GetSNfmDBCaption);
    cboxGetSNfmDB->setObjectName("cboxGetSNfmDB");

    QVBoxLayout* column = compactColumn(group);
    column->addWidget(editSetSN);
    column->addWidget(btnSetSN);
    column->addWidget(cboxGetSNfmDB);

    // clicked fires only on user clicks, not on setChecked, so changing the tick from code leaves
    // the button alone.
    connect(cboxGetSNfmDB, &QCheckBox::clicked, this, &TformDebug::cboxGetSNfmDBClick);
    connect(btnSetSN, &QPushButton::clicked, this, &TformDebug::btnSetSNClick);
    return group;
}

QWidget* TformDebug::buildTestGroup() {
    auto* group = new QGroupBox(TestGroupCaption, this);
    QVBoxLayout* column = compactColumn(group);
    for (int number = 1; number <= 3; ++number) {
        auto* button = new QPushButton(QString(service_text::TestCaption).arg(number));
        button->setObjectName(QString("btnTest%1").arg(number));
        column->addWidget(button);
        // `number` is captured by value, so each button sends its own test number, 1 to 3.
        connect(button, &QPushButton::clicked, this, [this, number] { m_service.test(number); });
    }
    return group;
}

QWidget* TformDebug::buildFlashGroup() {
    auto* group = new QGroupBox(FlashGroupCaption, this);
    auto* flashTest = new QPushButton(service_text::FlashTestCaption);
    flashTest->setObjectName("btnFlashTest");
    auto* flashDump = new QPushButton(FlashDumpCaption);
    flashDump->setObjectName("btnFlashDump");
    speditFlash = new QSpinBox;
    speditFlash->setObjectName("speditFlash");
    speditFlash->setAccessibleName(QStringLiteral("Flash Dump index"));
    speditFlash->setRange(0, FlashIndexMax);
    speditFlash->setValue(0);

    // Only the PIC's own flash can be tested from here: the choice is shown but fixed.
    auto* source = new QGroupBox(SourceCaption);
    source->setObjectName("rgrpFlash2Test");
    source->setAccessibleName(QStringLiteral("Source of the flash test"));
    QVBoxLayout* items = compactColumn(source);
    // Owned by the source box; the ids given to addButton match the SourceItems index.
    rgrpFlash2Test = new QButtonGroup(source);
    for (int item = 0; item < int(SourceItems.size()); ++item) {
        auto* radio = new QRadioButton(SourceItems[item]);
        radio->setAccessibleName(QStringLiteral("Source: %1").arg(SourceItems[item]));
        items->addWidget(radio);
        rgrpFlash2Test->addButton(radio, item);
    }
    // PIC is checked from the start and the box is disabled, so flashSource returns 0 under normal
    // use.
    rgrpFlash2Test->button(0)->setChecked(true);
    source->setEnabled(false);

    auto* commands = new QVBoxLayout;
    commands->setSpacing(3);
    commands->addWidget(flashTest);
    commands->addWidget(flashDump);
    commands->addWidget(speditFlash);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(6, 4, 6, 6);
    row->addLayout(commands);
    row->addWidget(source);

    connect(flashTest, &QPushButton::clicked, this, [this] { m_service.flashTest(flashSource()); });
    connect(flashDump, &QPushButton::clicked, this, &TformDebug::btnFlashDumpClick);
    return group;
}

void TformDebug::buildConsole() {
    memoConsole = new QPlainTextEdit(this);
    memoConsole->setObjectName("memoConsole");
    memoConsole->setAccessibleName(QStringLiteral("Console"));
    memoConsole->setAccessibleDescription(
        QStringLiteral("The program's messages; a double-click empties it"));
    // Tab moves on to the next control instead of typing a tab character.
    memoConsole->setTabChangesFocus(true);
    memoConsole->setFont(boldFont("Courier New", QFont::Monospace));
    memoConsole->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoConsole->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memoConsole->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Mouse events reach the viewport, not the editor itself, so the double-click filter has to be
    // installed there.
    memoConsole->viewport()->installEventFilter(this);
    // Past Console::MaxLines the view drops its oldest lines as new ones are appended.
    memoConsole->setMaximumBlockCount(Console::MaxLines);

    // The console model fills from start-up on; this view shows what it gathered so far and
    // follows it from here.
    const Console& console = m_console;
    memoConsole->setPlainText(console.lines().join('\n'));
    connect(&console, &Console::lineAppended, memoConsole, &QPlainTextEdit::appendPlainText);
    connect(&console, &Console::cleared, memoConsole, &QPlainTextEdit::clear);
}

void TformDebug::resizeEvent(QResizeEvent* event) {
    // Only the console follows the window's height; the groups stay at their fixed places above
    // ConsoleTop.
    memoConsole->setGeometry(0, ConsoleTop, width(), height() - ConsoleTop);
    QWidget::resizeEvent(event);
}

bool TformDebug::eventFilter(QObject* watched, QEvent* event) {
    // memoConsoleDblClick: empties the console.
    if (watched == memoConsole->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        // The view empties through its connection to Console::cleared; returning true keeps the
        // double-click from also selecting a word.
        m_console.clear();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TformDebug::editSetSNExit() {
    // The button's state follows the entry; a malformed entry also brings up an error box each
    // time the focus leaves the edit.
    const bool wellFormed = ServiceCommands::isSerialNumberFormat(editSetSN->text());
    btnSetSN->setEnabled(wellFormed);
    if (!wellFormed)
        m_prompts.showMessage(platform::Prompts::Kind::Error, service_text::BadSerialNumber);
}

void TformDebug::cboxGetSNfmDBClick(bool checked) {
    // Ticking enables Set S/N whatever the edit holds, and unticking disables it even after a
    // well-formed entry.
    btnSetSN->setEnabled(checked);
}

void TformDebug::btnSetSNClick() {
    // The service gets both the tick and the typed text; a non-empty number in the result replaces
    // the edit's text, and any error is shown afterwards.
    const ServiceCommands::SetResult result =
        m_service.setSerialNumber(cboxGetSNfmDB->isChecked(), editSetSN->text());
    if (!result.serialNumber.isEmpty()) editSetSN->setText(result.serialNumber);
    if (!result.error.isEmpty())
        m_prompts.showMessage(platform::Prompts::Kind::Error, result.error);
}

void TformDebug::btnFlashDumpClick() {
    m_service.flashDump(speditFlash->value(), flashSource());
}

quint8 TformDebug::flashSource() const {
    // The checked radio's id is its SourceItems index and fits in one byte.
    return quint8(rgrpFlash2Test->checkedId());
}
