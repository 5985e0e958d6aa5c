/*
 * Builds the script editor window: fixed-geometry panels with a timeline beside them, and a menu
 * of script and timeline actions. Control signals go one way into ScriptModel. The model's changed
 * signal comes back through showModel, which rewrites every control while m_showing is set, so
 * those writes are not sent back as choices. File actions go through script_file and remember
 * their folder. Transfer commands start through runTransfer, whose stored caption and command the
 * transfer's signals later use for the progress dialog and to decide whether the script now counts
 * as unchanged.
 */
#include "script/ScriptForm.h"

#include "core/Prompts.h"
#include "core/RecentFolders.h"
#include "script/ScriptCaptions.h"
#include "script/ScriptFile.h"
#include "script/ScriptModel.h"
#include "script/ScriptTimelineView.h"
#include "script/ScriptTransfer.h"
#include "script/TimelinePicture.h"
#include "ui/AccessibleWindows.h"
#include "ui/ScreenFit.h"
#include "ui/WindowFont.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The window's title, then the progress dialog captions that runTransfer is given for store,
// retrieve and start.
constexpr const char* ScriptCaption = "Script";
constexpr const char* StoringCaption = "Storing script";
constexpr const char* RetrievingCaption = "Retrieving script";
constexpr const char* StartingCaption = "Starting script";

// Upper panel: four motor groups in a row above four LED groups.
constexpr int GroupLeft = 4;
// Each group is 102 wide on a 106 pitch, which leaves a 4-pixel gap; the four columns start at 4,
// 110, 216 and 322.
constexpr int GroupPitch = 106;
constexpr int GroupWidth = 102;
constexpr int MotorGroupTop = 4;
constexpr int MotorGroupHeight = 100;
// The motor groups run from 4 to 104, so the LED row starts 4 below them, at 108.
constexpr int LEDGroupTop = 108;
constexpr int LEDGroupHeight = 174;

// Checks `id` in the exclusive group, or clears the group when `id` is negative. It returns early
// when that is already the state, so no toggle signals are sent.
void selectOnly(QButtonGroup* group, int id) {
    if (group->checkedId() == id) return;
    if (id < 0) {
        // An exclusive group keeps one button checked; lift that for a moment to clear it.
        group->setExclusive(false);
        if (QAbstractButton* checked = group->checkedButton()) checked->setChecked(false);
        group->setExclusive(true);
    } else if (QAbstractButton* button = group->button(id)) {
        button->setChecked(true);
    }
}

} // namespace

TformScript::TformScript(ScriptModel& model, ScriptTransfer& transfer, platform::Prompts& prompts,
                         const SettingsFiles& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), m_model(model), m_transfer(transfer), m_prompts(prompts),
      m_settings(settings) {
    exposePlainWindowsAsWindows();
    setObjectName("TformScript");
    setFont(timeline_picture::windowFont());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_panels = new QWidget;
    m_panels->setFixedSize(ClientWidth, ClientHeight);
    QWidget* upper = buildUpperPanel();
    QWidget* lower = buildLowerPanel();
    upper->setParent(m_panels);
    lower->setParent(m_panels);
    // The panels are placed by hand, the upper one from 0 to 286 and the lower one from 286 to
    // 500, to match the fixed-geometry controls inside them.
    upper->setGeometry(0, 0, ClientWidth, UpperPanelHeight);
    lower->setGeometry(0, UpperPanelHeight, ClientWidth, LowerPanelHeight);
    // The editor's panels stay as they are; the timeline beside them widens the window.
    auto* content = new QWidget;
    content->setObjectName("panelContent");
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(m_panels);
    m_timeline = new ScriptTimelineView(m_model);
    m_timeline->setFixedSize(TimelineWidth, ClientHeight);
    row->addWidget(m_timeline);
    content->setFixedSize(ClientWidth + TimelineWidth, ClientHeight);
    // On a small or scaled screen the window gets smaller and scrolls; it never grows past
    // its designed size.
    auto* scroller = new QScrollArea;
    scroller->setObjectName("scrollContent");
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroller->setWidget(content);
    scroller->setFocusPolicy(Qt::NoFocus); // Tab goes to the controls, not to the frame
    column->addWidget(scroller);
    buildMenu(this);
    orderTabs();
    // This runs only after buildMenu, so the menu bar's height counts in the size the window asks
    // for.
    screen_fit::fitToScreen(*this, screen_fit::withMenuBar(*this, content->size()));
    giveControlsWindowFont(this);

    // Everything the model changes comes back through showModel; the transfer's three signals
    // drive the menu lock, the progress dialog and the end of a command.
    connect(&m_model, &ScriptModel::changed, this, &TformScript::showModel);
    connect(&m_transfer, &ScriptTransfer::runningChanged, this, &TformScript::showRunning);
    connect(&m_transfer, &ScriptTransfer::progress, this, &TformScript::showProgress);
    connect(&m_transfer, &ScriptTransfer::finished, this, &TformScript::showFinished);
    showModel();
}

// Builds a captioned box with one radio button per item. A button's id in `choices` is its item's
// index from 0, so an id is the choice number the model is given; the button group is owned by the
// box.
QGroupBox* TformScript::radioGroup(QWidget* parent, const QString& name, const QString& caption,
                                   const QStringList& items, QButtonGroup** choices) {
    auto* group = new QGroupBox(caption, parent);
    group->setObjectName(name);
    auto* rows = new QVBoxLayout(group);
    rows->setContentsMargins(6, 2, 4, 2);
    rows->setSpacing(0);
    *choices = new QButtonGroup(group);
    for (int item = 0; item < items.size(); ++item) {
        auto* radio = new QRadioButton(items.at(item));
        radio->setObjectName(QStringLiteral("%1_%2").arg(name).arg(item));
        // Every group has its "OFF": a screen reader names the group with the choice.
        radio->setAccessibleName(QStringLiteral("%1: %2").arg(caption, items.at(item)));
        rows->addWidget(radio);
        (*choices)->addButton(radio, item);
    }
    rows->addStretch();
    return group;
}

QWidget* TformScript::buildUpperPanel() {
    auto* panel = new QWidget;
    panel->setObjectName("panelUpper");
    for (int n = 1; n <= 4; ++n) {
        // E.g. n = 3: left = 4 + 2 * 106 = 216.
        const int left = GroupLeft + (n - 1) * GroupPitch;
        QGroupBox* motor = radioGroup(panel, QStringLiteral("rgrpMotor%1").arg(n),
                                      QStringLiteral("Motor %1").arg(n),
                                      script_captions::MotorItems, &rgrpMotor[n - 1]);
        motor->setGeometry(left, MotorGroupTop, GroupWidth, MotorGroupHeight);
        // Each LED gets only the first ledItemCount(n) entries of the shared list.
        const QStringList items = script_captions::LEDItems.mid(0, LineSettings::ledItemCount(n));
        QGroupBox* led = radioGroup(panel, QStringLiteral("rgrpLED%1").arg(n),
                                    QStringLiteral("LED %1").arg(n), items, &rgrpLED[n - 1]);
        led->setGeometry(left, LEDGroupTop, GroupWidth, LEDGroupHeight);
        // Motors fill slots 0 to 3 and LEDs slots 4 to 7, so showModel can enable all eight
        // together.
        m_motorLEDGroups[n - 1] = motor;
        m_motorLEDGroups[n + 3] = led;
        // idToggled fires for the button turned off as well as the one turned on. Only the new
        // choice is passed on, and none while showModel writes the model's own values into the
        // controls.
        connect(rgrpMotor[n - 1], &QButtonGroup::idToggled, this, [this, n](int id, bool on) {
            if (on && !m_showing) m_model.setMotorChoice(n, id);
        });
        connect(rgrpLED[n - 1], &QButtonGroup::idToggled, this, [this, n](int id, bool on) {
            if (on && !m_showing) m_model.setLEDChoice(n, id);
        });
    }
    return panel;
}

QWidget* TformScript::buildLowerPanel() {
    auto* panel = new QWidget;
    panel->setObjectName("panelLower");

    auto* labelTime = new QLabel("T&ime:", panel);
    labelTime->setObjectName("labelTime");
    labelTime->setGeometry(8, 8, 40, 22);
    editTimeStamp = new QLineEdit(panel);
    editTimeStamp->setObjectName("editTimeStamp");
    editTimeStamp->setGeometry(52, 6, 82, 24);
    editTimeStamp->setAccessibleName(QStringLiteral("Time of the line in seconds"));
    labelTime->setBuddy(editTimeStamp);
    // Typed, pasted or set by assistive software: the field's text is the line's time.
    connect(editTimeStamp, &QLineEdit::textChanged, &m_model, &ScriptModel::setTimeText);

    QGroupBox* instruction = radioGroup(panel, "rgrpInstruction", "Instruction",
                                        script_captions::InstructionItems, &rgrpInstruction);
    instruction->setGeometry(4, 36, 130, 124);
    connect(rgrpInstruction, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !m_showing) m_model.rgrpInstructionClick(id);
    });
    m_waitEventGroup = radioGroup(panel, "rgrpWaitEvent", "Wait Event",
                                  script_captions::WaitEventItems, &rgrpWaitEvent);
    m_waitEventGroup->setGeometry(140, 4, 130, 156);
    connect(rgrpWaitEvent, &QButtonGroup::idToggled, this, [this](int id, bool on) {
        if (on && !m_showing) m_model.setWaitEventChoice(id);
    });

    // Builds one of the four line buttons in the right column, 30 high on a 38 pitch.
    const auto button = [panel](const char* name, const char* caption, int top) {
        auto* b = new QPushButton(caption, panel);
        b->setObjectName(name);
        b->setGeometry(284, top, 136, 30);
        return b;
    };
    btnNext = button("btnNext", "Next", 8);
    btnPrevious = button("btnPrevious", "Previous", 46);
    btnInsert = button("btnInsert", "Insert After", 84);
    btnDelete = button("btnDelete", "Delete", 122);
    connect(btnNext, &QPushButton::clicked, &m_model, &ScriptModel::btnNextClick);
    connect(btnPrevious, &QPushButton::clicked, &m_model, &ScriptModel::btnPreviousClick);
    connect(btnInsert, &QPushButton::clicked, &m_model, &ScriptModel::btnInsertClick);
    connect(btnDelete, &QPushButton::clicked, &m_model, &ScriptModel::btnDeleteClick);

    const auto label = [panel](const char* name, int left) {
        auto* l = new QLabel(panel);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(left, 176, 142, 24);
        return l;
    };
    labelLineIndex = label("labelLineIndex", 0);
    labelTotalLines = label("labelTotalLines", 143);
    labelMemAvail = label("labelMemAvail", 286);
    return panel;
}

// Down each column of the panels, left to right: each motor above its LED, then the time and
// the instruction, the wait event, the line buttons; the timeline last.
void TformScript::orderTabs() {
    QList<QWidget*> chain;
    const auto addGroup = [&chain](const QButtonGroup* group) {
        for (QAbstractButton* button : group->buttons())
            chain << button;
    };
    for (int n = 0; n < 4; ++n) {
        addGroup(rgrpMotor[n]);
        addGroup(rgrpLED[n]);
    }
    chain << editTimeStamp;
    addGroup(rgrpInstruction);
    addGroup(rgrpWaitEvent);
    chain << btnNext << btnPrevious << btnInsert << btnDelete << m_timeline;
    // Links each control to the next in the chain, so Tab goes, for example, from the last LED 4
    // button to the time field.
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

void TformScript::buildMenu(QWidget* menuHost) {
    auto* menuScript = new QMenuBar(menuHost);
    menuScript->setObjectName("menuScript");
    QMenu* actions = menuScript->addMenu("&Script Action");
    actions->setObjectName("menuScriptAction");
    // Adds an entry to Script Action, connects it to `handler` and returns it for m_actions.
    const auto add = [&](const char* name, const char* caption, auto handler) {
        QAction* action = actions->addAction(caption);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    // Slots 0 to 4 are the first five entries. Slot 5 stays empty here so that Start Script is
    // added after the separator, and slot 6 is the timeline entry. All seven are filled before
    // showRunning enables or disables them.
    m_actions = {
        add("scmenuStoreScript", "S&tore Script",
            [this] { runTransfer(StoringCaption, &ScriptTransfer::scmenuStoreScriptClick); }),
        add("scmenuRetrieveScript", "&Retrieve Script",
            [this] {
                // The board's script replaces this one.
                if (!settleUnsavedChanges()) return;
                runTransfer(RetrievingCaption, &ScriptTransfer::scmenuRetrieveScriptClick);
            }),
        add("scmenuSaveScript", "&Save Script", [this] { saveScript(); }),
        add("scmenuLoadScript", "&Load Script", [this] { loadScript(); }),
        add("scmenuClearScript", "&Clear Script", [this] { clearScript(); }),
        nullptr,
    };
    actions->addSeparator();
    // Index 2 is Save Script and index 3 is Load Script.
    m_actions[2]->setShortcut(QKeySequence::Save);
    m_actions[3]->setShortcut(QKeySequence::Open);
    m_actions[5] = add("scmenuStartScript", "St&art Script", [this] {
        runTransfer(StartingCaption, &ScriptTransfer::scmenuStartScriptClick);
    });
    // A menu of its own: Script Action keeps the entries users know, in their places.
    QMenu* timeline = menuScript->addMenu("Time&line");
    timeline->setObjectName("menuTimeline");
    m_actions[6] = timeline->addAction("Save Timeline &Picture...");
    m_actions[6]->setObjectName("scmenuSaveTimelinePicture");
    connect(m_actions[6], &QAction::triggered, this, [this] {
        // Starts in the folder last used for pictures and draws the timeline with the view's own
        // palette and font; the folder is remembered only when a file was written.
        const QString path = timeline_picture::saveAs(
            m_prompts, recent_folders::startFolder(m_settings, recent_folders::PictureKey),
            m_timeline->timeline(), m_timeline->palette(), m_timeline->font());
        if (!path.isEmpty()) recent_folders::remember(m_settings, recent_folders::PictureKey, path);
    });
    layout()->setMenuBar(menuScript);
}

// The caption and command are kept before the command runs, because the progress dialog takes its
// title from the caption and showFinished decides from the command what a success means.
void TformScript::runTransfer(const char* caption, void (ScriptTransfer::*command)()) {
    m_transferCaption = QString::fromLatin1(caption);
    m_transferCommand = command;
    (m_transfer.*command)();
}

bool TformScript::settleUnsavedChanges() {
    return script_file::settleUnsavedChanges(m_model, m_prompts, scriptFolder());
}

QString TformScript::scriptFolder() const {
    return recent_folders::startFolder(m_settings, recent_folders::ScriptKey);
}

// An empty path (cancelled or failed) leaves the remembered folder as it was.
void TformScript::rememberScriptFolder(const QString& path) {
    if (!path.isEmpty()) recent_folders::remember(m_settings, recent_folders::ScriptKey, path);
}

void TformScript::saveScript() {
    const QString path = script_file::saveScript(m_model, m_prompts, scriptFolder());
    rememberScriptFolder(path);
    if (!path.isEmpty()) takeAsUnchanged(path);
}

void TformScript::loadScript() {
    // Loading replaces the script, so unsaved changes are settled first; Cancel leaves everything
    // as it was.
    if (!settleUnsavedChanges()) return;
    script_file::ReadRules rules;
    // Ignored trailing bytes are reported in the status bar through statusNote, not in a box.
    rules.note = [this](const QString& text) { emit statusNote(text); };
    const QString path = script_file::loadScript(m_model, m_prompts, scriptFolder(), rules);
    rememberScriptFolder(path);
    if (!path.isEmpty()) takeAsUnchanged(path);
}

void TformScript::clearScript() {
    if (!settleUnsavedChanges()) return;
    m_model.scmenuClearScriptClick();
    // A cleared script belongs to no file, so the title goes back to untitled.
    takeAsUnchanged(QString());
}

void TformScript::takeAsUnchanged(const QString& path) {
    // The path is set before markUnchanged, whose changed signal runs showModel and so shows the
    // new name in the title.
    m_scriptPath = path;
    m_model.markUnchanged(); // shows the title
}

void TformScript::showModel() {
    // E.g. a script saved as demo.spt gives the title Script - demo.spt; the [*] placeholder shows
    // as an asterisk while isModified() holds.
    const QString file =
        m_scriptPath.isEmpty() ? QStringLiteral("untitled") : QFileInfo(m_scriptPath).fileName();
    setWindowTitle(QStringLiteral("%1 - %2[*]").arg(QLatin1String(ScriptCaption), file));
    setWindowModified(m_model.isModified());
    // While this is set, the toggles that selectOnly causes below are not sent back to the model
    // as user choices.
    m_showing = true;
    const LineSettings& s = m_model.settings();
    const ScriptModel::Enables& enables = m_model.enables();
    for (int n = 0; n < 4; ++n) {
        selectOnly(rgrpMotor[n], s.motors[n]);
        selectOnly(rgrpLED[n], s.leds[n]);
    }
    for (QGroupBox* group : m_motorLEDGroups)
        group->setEnabled(enables.motorLED);
    selectOnly(rgrpInstruction, s.instruction);
    selectOnly(rgrpWaitEvent, s.waitEvent);
    m_waitEventGroup->setEnabled(enables.waitEvent);
    // Equal text is skipped, so the cursor is not moved while the user types. The textChanged that
    // a real change sends reaches setTimeText, which ignores text it already holds.
    if (editTimeStamp->text() != s.timeText) editTimeStamp->setText(s.timeText);
    btnPrevious->setEnabled(enables.previous);
    btnNext->setEnabled(enables.next);
    btnInsert->setEnabled(enables.insert);
    btnDelete->setEnabled(enables.remove);
    labelLineIndex->setText(QStringLiteral("Line Number: %1").arg(m_model.LineIndex()));
    labelTotalLines->setText(QStringLiteral("Total Lines: %1").arg(m_model.TotalLines()));
    labelMemAvail->setText(QStringLiteral("Memory Left: %1").arg(m_model.MemoryAvailable()));
    m_showing = false;
}

void TformScript::showRunning(bool running) {
    // One transfer at a time, and nothing may change the script under it; Save Script waits
    // for its end too, so the file holds what the transfer left.
    for (QAction* action : m_actions)
        action->setEnabled(!running);
    m_panels->setEnabled(!running);
    m_timeline->setEnabled(!running);
    if (!running) {
        if (m_progress) m_progress->hide();
        return;
    }
    // One dialog is made on the first transfer and reused after that; its Cancel asks the transfer
    // to cancel.
    if (!m_progress) {
        m_progress = new QProgressDialog(this);
        m_progress->setObjectName("dlgProgress");
        // Reaching the maximum neither closes nor resets the dialog; showRunning(false) hides it.
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setMinimumDuration(0);
        connect(m_progress, &QProgressDialog::canceled, &m_transfer, &ScriptTransfer::cancel);
    }
    // What it is doing, for the eye and for a screen reader.
    m_progress->setWindowTitle(m_transferCaption);
    m_progress->setLabelText(m_transferCaption);
    // A range of 0 to 0 shows a busy bar until showProgress learns a total.
    m_progress->setRange(0, 0);
    m_progress->setValue(0);
    m_progress->show();
}

void TformScript::showProgress(const QString& stage, int done, int total) {
    if (!m_progress) return;
    // With a total, e.g. stage Storing, done 5, total 20, the bar shows 5 of 20 and the label
    // reads Storing script: value 5 of 20. Without a total, only the count received so far is
    // shown, under the command's caption.
    if (total > 0) {
        m_progress->setRange(0, total);
        m_progress->setValue(done);
        m_progress->setLabelText(
            QStringLiteral("%1 script: value %2 of %3").arg(stage).arg(done).arg(total));
    } else {
        m_progress->setLabelText(
            QStringLiteral("%1: %2 values received").arg(m_transferCaption).arg(done));
    }
}

void TformScript::showFinished(bool ok, const QString& message) {
    // Also reached from the dispatcher (the end of a retrieve): the box must not block.
    if (!ok) {
        m_prompts.postMessage(platform::Prompts::Kind::Error, message);
        return;
    }
    // The board now holds this script, or this window the board's.
    if (m_transferCommand == &ScriptTransfer::scmenuStoreScriptClick) takeAsUnchanged(m_scriptPath);
    if (m_transferCommand == &ScriptTransfer::scmenuRetrieveScriptClick) takeAsUnchanged(QString());
}

void TformScript::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window; any other key goes to QWidget's own handling.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
