#include "script/ScriptTransfer.h"
#include "platform/VirtualHidBackend.h"
#include "sim/VirtualController.h"
#include "tests/core/CoreFixture.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>

namespace {

using Outcome = ControllerExchange::Outcome;

std::string frameText(const sim::Frame& f) {
    QByteArray bytes(1, char(f.code));
    bytes.append(reinterpret_cast<const char*>(f.payload.data()), qsizetype(f.payload.size()));
    return bytes.toHex(' ').toUpper().toStdString();
}

// The program without windows against the virtual board, connected. Timers run 10 times
// faster: a reply time-out of 200 ms leaves a busy machine time to deliver every reply, so
// the frames on the wire are exactly those of the exchanges.
class ScriptTransferTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        timing = Timing{10};
        virt = startOnVirtualWire();
        connectBoard();
    }
    void connectBoard() {
        bool connected = false;
        const auto watch =
            QObject::connect(&link(), &DeviceLink::connectionComplete, [&] { connected = true; });
        virt->attach(vboard);
        ASSERT_TRUE(processEventsUntil([&] { return connected; }));
        QObject::disconnect(watch);
        link().timerInterval().stop();
        mark = vboard->received.size();
    }
    // Unplugs the board and connects a new one, so each case of a table starts from a clean
    // board.
    void connectFreshBoard() {
        ASSERT_NO_FATAL_FAILURE(unplugBoard());
        vboard = std::make_shared<sim::VirtualController>();
        connectBoard();
    }
    void unplugBoard() {
        virt->detach(vboard.get());
        ASSERT_TRUE(processEventsUntil([&] { return link().ActiveDevice == nullptr; }));
    }

    ScriptModel& model() { return core->script; }
    ScriptTransfer& transfer() { return core->scriptTransfer; }

    // Writes the script of the given main control values straight into the store.
    void script(const std::vector<quint32>& words) {
        model().scmenuClearScriptClick();
        for (quint32 w : words)
            model().AddControlValue(w);
        core->console.clear();
    }
    // Frames the board took since the mark, in hex.
    std::vector<std::string> frames() const {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < vboard->received.size(); ++i)
            out.push_back(frameText(vboard->received[i]));
        return out;
    }
    bool consoleHas(const QString& line) const { return core->console.lines().contains(line); }
    // Runs a transfer operation to its end; its message, or "(still running)".
    QString run(void (ScriptTransfer::*action)()) {
        (transfer().*action)();
        if (!processEventsUntil([&] { return !transfer().isRunning(); }))
            return QStringLiteral("(still running)");
        return panel(1);
    }
    QString store() { return run(&ScriptTransfer::scmenuStoreScriptClick); }

    std::shared_ptr<sim::VirtualController> vboard = std::make_shared<sim::VirtualController>();
    platform::VirtualHidBackend* virt = nullptr;
    std::size_t mark = 0;
};

const std::vector<quint32> Example{0x900F0D31, 0xC00F0010, 0xF0640000};
const std::vector<std::string> ExampleFrames{"24 00", "23 90 0F 0D 31", "23 C0 0F 00 10",
                                             "23 F0 64 00 00", "22 00"};
const std::vector<quint32> ThreeLines{0x90010000, 0x90020000, 0xF0030000};

TEST_F(ScriptTransferTest, StoreSendsEveryValueAfterTheLastWasAcknowledgedThenReadsItBack) {
    script(Example);
    QSignalSpy progress(&transfer(), &ScriptTransfer::progress);
    QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
    EXPECT_EQ(store(), "Script stored");
    EXPECT_EQ(frames(), ExampleFrames);
    EXPECT_EQ(vboard->script, (std::vector<std::uint32_t>(Example.begin(), Example.end())));
    EXPECT_TRUE(consoleHas("Script line stored: 900F0D31"));
    EXPECT_TRUE(consoleHas("Script line stored: F0640000"));
    EXPECT_TRUE(consoleHas("Retrieve Script request"));
    QStringList stages;
    for (const QList<QVariant>& p : progress)
        stages
            << QStringLiteral("%1 %2/%3").arg(p[0].toString()).arg(p[1].toInt()).arg(p[2].toInt());
    EXPECT_EQ(stages,
              (QStringList{"Storing 0/3", "Storing 1/3", "Storing 2/3", "Storing 3/3",
                           "Checking 0/3", "Checking 1/3", "Checking 2/3", "Checking 3/3"}));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toBool(), true);
    // The editor's script is left as it was.
    EXPECT_EQ(model().TotalLines(), 2);
    EXPECT_EQ(model().record(1).ControlValueF, 0xC00F0010u);
}

TEST_F(ScriptTransferTest, EveryFailureStopsTheStoreAndSaysWhere) {
    const struct {
        const char* name;
        std::function<void(sim::VirtualController&)> fault;
        std::vector<std::string> frames;
        const char* message;
        std::size_t stored;
    } cases[] = {
        {"silent board",
         [](auto& b) { b.faults.silent = true; },
         {"24 00", "24 00", "24 00", "24 00"},
         "Unable to initialize script!",
         0},
        {"init refused",
         [](auto& b) { b.faults.nakAll = true; },
         {"24 00"},
         "The board refused to initialize the script: script not stored",
         0},
        {"memory full",
         [](auto& b) { b.scriptCapacity = 1; },
         {"24 00", "23 90 0F 0D 31", "23 C0 0F 00 10"},
         "The board refused value 2 of 3 (line 1, C00F0010): script not stored",
         1},
        {"the last value refused",
         [](auto& b) { b.faults.refusedValue = 0xF0640000; },
         {"24 00", "23 90 0F 0D 31", "23 C0 0F 00 10", "23 F0 64 00 00"},
         "The board refused value 3 of 3 (line 2, F0640000): script not stored",
         2},
        {"unplugged after the init",
         [](auto& b) { b.faults.unplugAfterReports = b.reportsReceived + 1; },
         {"24 00"},
         "The board went away at value 1 of 3 (line 1, 900F0D31): script not stored",
         0},
        {"two writes fail",
         [](auto& b) {
             b.faults.failedWrite = {sim::cmdScriptStoreLine, 1, 2};
         },
         {"24 00"},
         "Writing value 1 of 3 (line 1, 900F0D31) to the board failed: script not stored",
         0},
        {"the read-back request cannot be written",
         [](auto& b) {
             b.faults.failedWrite = {sim::cmdScriptRetrieve, 1};
         },
         {"24 00", "23 90 0F 0D 31", "23 C0 0F 00 10", "23 F0 64 00 00"},
         "Writing to the board failed while its script was read back: script not stored",
         3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(connectFreshBoard());
        c.fault(*vboard);
        script(Example);
        QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
        EXPECT_EQ(store(), c.message);
        EXPECT_EQ(frames(), c.frames);
        EXPECT_EQ(vboard->script.size(), c.stored);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished[0][0].toBool());
        EXPECT_FALSE(consoleHas("Script stored"));
    }
}

TEST_F(ScriptTransferTest, ALateAcknowledgementIsCreditedToNothingElse) {
    // The first store frame's reply comes after its time-out (300 ms of 200), the board stores
    // the value sent again, and it refuses the last value: the store fails, and the late reply
    // answers nothing and changes nothing.
    script(ThreeLines);
    vboard->faults.heldReply = {sim::cmdScriptStoreLine, 1};
    vboard->faults.heldReplyMs = 300;
    vboard->faults.refusedValue = 0xF0030000;
    QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
    QSignalSpy unawaited(&link(), &DeviceLink::acknowledgementReceived);
    EXPECT_EQ(store(), "The board refused value 3 of 3 (line 3, F0030000): script not stored");
    ASSERT_TRUE(processEventsUntil([&] { return unawaited.size() == 1; }));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_FALSE(consoleHas("Script stored"));
    EXPECT_FALSE(consoleHas("Script line stored: F0030000"));
}

TEST_F(ScriptTransferTest, APassWithAValueSentTwiceIsStoredAgainFromTheInit) {
    // A store frame's acknowledgement is lost: the value goes out again and the board may hold
    // it twice. Nothing on the wire tells, and a read-back may lose reports of its own: the
    // pass is not trusted but stored again from the init, and only the clean pass is read back.
    const std::vector<std::string> cleanPass{"24 00", "23 90 01 00 00", "23 90 02 00 00",
                                             "23 F0 03 00 00", "22 00"};
    const struct {
        const char* name;
        int lostFrame; // which store frame's acknowledgement is lost
        std::vector<std::string> firstPass;
    } cases[] = {
        {"the first value",
         1,
         {"24 00", "23 90 01 00 00", "23 90 01 00 00", "23 90 02 00 00", "23 F0 03 00 00"}},
        {"the last value",
         3,
         {"24 00", "23 90 01 00 00", "23 90 02 00 00", "23 F0 03 00 00", "23 F0 03 00 00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(connectFreshBoard());
        vboard->faults.lostReply = {sim::cmdScriptStoreLine, c.lostFrame};
        script(ThreeLines);
        QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
        EXPECT_EQ(store(), "Script stored");
        std::vector<std::string> expected = c.firstPass;
        expected.insert(expected.end(), cleanPass.begin(), cleanPass.end());
        EXPECT_EQ(frames(), expected);
        EXPECT_TRUE(consoleHas("The link lost replies: a value went out more than once; storing "
                               "the script once more"));
        EXPECT_EQ(vboard->script,
                  (std::vector<std::uint32_t>(ThreeLines.begin(), ThreeLines.end())));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished[0][0].toBool());
    }
}

TEST_F(ScriptTransferTest, LostRepliesInEveryPassEndTheStoreSayingTheScriptMayDiffer) {
    // The first value's first acknowledgement is lost in both passes. Reply frames of a pass:
    // the init's, the first value's (lost), its resend's, the second's and the third's.
    script(ThreeLines);
    vboard->faults.lostReplyFrames = {vboard->replyFramesSent + 2, vboard->replyFramesSent + 7};
    QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
    EXPECT_EQ(store(), "The link lost replies: values went out more than once in every pass, so "
                       "the board's script may differ from the one sent: script not stored");
    const std::vector<std::string> sent = frames();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "24 00"), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "22 00"), 0);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_FALSE(consoleHas("Script stored"));
}

TEST_F(ScriptTransferTest, AReadBackWithValuesMissingIsNotAStoredScript) {
    // Reports of the read-back lost: fewer values, or none, come back than were sent. What
    // did not come cannot be taken as equal.
    const struct {
        const char* name;
        std::vector<int> lostInReadBack; // reply frames of the first read-back, from 1
        const char* difference;
    } cases[] = {
        {"the middle value", {2}, "line 2 (value 2: sent 90020000, read back F0030000)"},
        {"every value", {1, 2, 3}, "line 1 (value 1: sent 90010000, read back nothing)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(connectFreshBoard());
        script(ThreeLines);
        // The init and three values are answered first: four reply frames.
        for (int frame : c.lostInReadBack)
            vboard->faults.lostReplyFrames.push_back(vboard->replyFramesSent + 4 + frame);
        QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
        EXPECT_EQ(store(), "Script stored"); // the second pass reads back whole
        EXPECT_TRUE(consoleHas(QStringLiteral("The board's script differs from the one sent at "
                                              "%1: storing it once more")
                                   .arg(c.difference)));
        const std::vector<std::string> sent = frames();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "22 00"), 2);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_TRUE(finished[0][0].toBool());
    }
}

// A board that holds one value more than was sent is not a stored script, even where the values
// sent all come back first: for a script without an end line the read-back goes on past them.
TEST_F(ScriptTransferTest, AReadBackWithOneValueTooManyIsNotAStoredScript) {
    const std::vector<quint32> noEndLine{0x90010000, 0x90020000};
    script(noEndLine);
    vboard->faults.extraScriptValue = 0x90030000;
    QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
    // The store sends the two lines and the empty line after them: three values.
    EXPECT_EQ(store(), "The board's script differs from the one sent at line 4 (value 4: sent "
                       "nothing, read back 90030000): script not stored");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
}

TEST_F(ScriptTransferTest, ABoardThatAlwaysStoresTwiceEndsWithTheFirstDifference) {
    script(ThreeLines);
    vboard->faults.storesTwice = true;
    QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
    EXPECT_EQ(store(), "The board's script differs from the one sent at line 2 (value 2: sent "
                       "90020000, read back 90010000): script not stored");
    const std::vector<std::string> sent = frames();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "24 00"), 2);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_FALSE(consoleHas("Script stored"));
}

// A board that keeps sending frames nobody asked for, every (tenth of a) second, while the link
// settles after a lost acknowledgement: each stray starts the quiet time afresh, but only up to
// the settle limit, and the store goes on.
TEST_F(ScriptTransferTest, StraysEverySecondNeverHoldAStoreBackForEver) {
    script(ThreeLines);
    vboard->faults.lostReply = {sim::cmdScriptStoreLine, 1};
    vboard->faults.chatter = {sim::cmdGetAPILevel, 100, 100, {3, 0}}; // for ten seconds
    EXPECT_EQ(store(), "Script stored");
    EXPECT_EQ(vboard->script, (std::vector<std::uint32_t>(ThreeLines.begin(), ThreeLines.end())));
    const QStringList strays = core->console.lines().filter("Stray reply F3");
    EXPECT_GE(strays.size(), 3) << "the store went on while strays came";
}

TEST_F(ScriptTransferTest, AnotherDeviceArrivingDuringAStoreSendsNoValueTwice) {
    script(ThreeLines);
    virt->setReportLatencyMs(1);
    auto keyboard = std::make_shared<sim::VirtualController>();
    keyboard->identity.vendorId = 0x046D;
    keyboard->identity.productId = 0xC31C;
    // Plugged in while the second value is on the wire.
    QObject::connect(&core->console, &Console::lineAppended, [&](const QString& line) {
        if (line == "Script line stored: 90010000") virt->attach(keyboard);
    });
    EXPECT_EQ(store(), "Script stored");
    EXPECT_EQ(frames(), (std::vector<std::string>{"24 00", "23 90 01 00 00", "23 90 02 00 00",
                                                  "23 F0 03 00 00", "22 00"}));
    EXPECT_EQ(vboard->script, (std::vector<std::uint32_t>(ThreeLines.begin(), ThreeLines.end())));
}

TEST_F(ScriptTransferTest, AScriptThatPulsesLED3IsReadBackAndRetrievedWhole) {
    const std::vector<quint32> pulsing{0x90643000, 0xC0640300, 0xD0640014, 0xF0660000};
    script(pulsing);
    EXPECT_EQ(store(), "Script stored");
    EXPECT_EQ(vboard->script, (std::vector<std::uint32_t>(pulsing.begin(), pulsing.end())));

    model().scmenuClearScriptClick();
    EXPECT_EQ(run(&ScriptTransfer::scmenuRetrieveScriptClick), "Script Retrieved");
    EXPECT_EQ(model().TotalLines(), 2);
    EXPECT_EQ(model().record(1).ControlValueF, 0xC0640300u);
    EXPECT_EQ(model().record(1).ControlValueP, 0xD0640014u);
    EXPECT_EQ(model().record(2).ControlValue, 0xF0660000u);
}

TEST_F(ScriptTransferTest, CancelEndsTheStoreAtOnce) {
    script(Example);
    vboard->faults.silent = true;
    transfer().scmenuStoreScriptClick();
    ASSERT_TRUE(transfer().isRunning());
    transfer().cancel();
    EXPECT_FALSE(transfer().isRunning());
    EXPECT_EQ(panel(1), "Script store cancelled after 0 of 3 values");
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(frames(), std::vector<std::string>{"24 00"}); // not sent again
}

TEST_F(ScriptTransferTest, OneOperationAtATime) {
    script(Example);
    QObject::connect(&transfer(), &ScriptTransfer::progress, [&](const QString&, int done, int) {
        if (done != 1) return;
        transfer().scmenuStoreScriptClick();
        transfer().scmenuStartScriptClick();
        transfer().scmenuRetrieveScriptClick();
    });
    EXPECT_EQ(store(), "Script stored");
    EXPECT_EQ(frames(), ExampleFrames);
}

TEST_F(ScriptTransferTest, StartSendsTheStartOnlyAfterAnAcknowledgedInit) {
    EXPECT_EQ(run(&ScriptTransfer::scmenuStartScriptClick), "Script Started");
    EXPECT_EQ(frames(), (std::vector<std::string>{"24 00", "25 00"}));
    EXPECT_TRUE(consoleHas("Start Script request"));
    EXPECT_TRUE(processEventsUntil([&] { return vboard->scriptStarted; }));

    mark = vboard->received.size();
    vboard->faults.silent = true;
    EXPECT_EQ(run(&ScriptTransfer::scmenuStartScriptClick), "Unable to initialize script!");
    EXPECT_EQ(frames(), (std::vector<std::string>(4, "24 00")));
}

TEST_F(ScriptTransferTest, TheFlashTestsAcknowledgementDoesNotAnswerStartScriptsInit) {
    // The flash test goes first and is acknowledged, shown as an answer to nothing; the board
    // never answers the init.
    vboard->faults.lostReply = {sim::cmdScriptInit, 1, 4};
    core->service.flashTest(0);
    ASSERT_TRUE(processEventsUntil([&] { return consoleHas("ACK Received"); }));
    EXPECT_EQ(run(&ScriptTransfer::scmenuStartScriptClick), "Unable to initialize script!");
    EXPECT_EQ(frames(), (std::vector<std::string>{"FA 00", "24 00", "24 00", "24 00", "24 00"}));
    EXPECT_EQ(core->console.lines().count("ACK Received"), 1);
    EXPECT_FALSE(vboard->scriptStarted);
}

TEST_F(ScriptTransferTest, RetrieveReadsTheBoardsScriptIntoTheEditor) {
    vboard->script = {0x900F0D31, 0xC00F0010, 0xF0640000};
    script({0x90010300, 0xC0010001}); // the editor's own script flashes on line 1
    EXPECT_EQ(run(&ScriptTransfer::scmenuRetrieveScriptClick), "Script Retrieved");
    EXPECT_EQ(frames(), (std::vector<std::string>{"22 00", "22 00"})) << "read twice";
    EXPECT_EQ(core->console.lines().count("Retrieve Script request"), 2);
    EXPECT_EQ(model().TotalLines(), 2);
    EXPECT_EQ(model().LineIndex(), 1);
    EXPECT_EQ(model().record(1).ControlValueF, 0xC00F0010u);
    EXPECT_EQ(model().record(2).ControlValue, 0xF0640000u);
}

// The board sends no count, and a value lost on the way leaves no gap: the script is read
// twice, and only two equal readings are the board's script. The editor keeps the first.
TEST_F(ScriptTransferTest, ARetrieveIsCompleteOnlyWhenTwoReadingsAgree) {
    const std::vector<std::uint32_t> boardScript{0x90010000, 0x90020000, 0xF0030000};
    const struct {
        const char* name;
        std::vector<int> lost, doubled; // reply frames of the retrieve, from 1 (4 to 6: second)
        const char* message;
        int reads;
    } cases[] = {
        {"nothing lost", {}, {}, "Script Retrieved", 2},
        {"the first value lost",
         {1},
         {},
         "Two readings of the board's script differ at value 1 (90020000, then 90010000; 2 "
         "values, then 3): the board's script may be incomplete",
         2},
        {"a middle value lost",
         {2},
         {},
         "Two readings of the board's script differ at value 2 (F0030000, then 90020000; 2 "
         "values, then 3): the board's script may be incomplete",
         2},
        {"the end line lost",
         {3},
         {},
         "Script retrieve ended after 2 values without an end line: the board's script may be "
         "incomplete",
         1},
        // The copy arrives once the second reading has been asked for.
        {"the end line twice",
         {},
         {3},
         "Two readings of the board's script differ at value 1 (90010000, then F0030000; 3 "
         "values, then 1): the board's script may be incomplete",
         2},
        {"a value of the second reading lost",
         {5},
         {},
         "Two readings of the board's script differ at value 2 (90020000, then F0030000; 3 "
         "values, then 2): the board's script may be incomplete",
         2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(connectFreshBoard());
        vboard->script = boardScript;
        for (int frame : c.lost)
            vboard->faults.lostReplyFrames.push_back(vboard->replyFramesSent + frame);
        for (int frame : c.doubled)
            vboard->faults.doubledReplyFrames.push_back(vboard->replyFramesSent + frame);
        QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
        EXPECT_EQ(run(&ScriptTransfer::scmenuRetrieveScriptClick), c.message);
        EXPECT_EQ(frames(), std::vector<std::string>(c.reads, "22 00"));
        ASSERT_EQ(finished.size(), 1);
        EXPECT_EQ(finished[0][0].toBool(), c.message == std::string("Script Retrieved"));
        // What came first stays in the editor, for the user to look at.
        const bool firstLost = c.lost == std::vector<int>{1};
        EXPECT_EQ(model().record(1).ControlValue, firstLost ? 0x90020000u : 0x90010000u);
    }
}

TEST_F(ScriptTransferTest, RetrieveEndsWhenTheBoardFallsQuiet) {
    const struct {
        std::vector<std::uint32_t> boardScript;
        const char* message;
        int totalLines;
    } cases[] = {
        {{}, "The board sent no script", 1},
        // No end line: the editor stays on one more, empty line, and the message says that
        // the script may be incomplete.
        {{0x90010000, 0xA0020102},
         "Script retrieve ended after 2 values without an end line: the board's script may be "
         "incomplete",
         3},
    };
    for (const auto& c : cases) {
        vboard->script = c.boardScript;
        EXPECT_EQ(run(&ScriptTransfer::scmenuRetrieveScriptClick), c.message);
        EXPECT_EQ(model().TotalLines(), c.totalLines);
    }
}

TEST_F(ScriptTransferTest, ABoardSendingMoreThanSixtyFourLinesNeverBlocksTheDispatcher) {
    vboard->script.assign(70, 0x90010000);
    virt->setReportLatencyMs(1); // one report per millisecond, as over USB
    run(&ScriptTransfer::scmenuRetrieveScriptClick);
    EXPECT_EQ(model().TotalLines(), 64);
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().text, script_text::StoreFull);
    EXPECT_FALSE(prompts.shown.back().blocking);
}

TEST_F(ScriptTransferTest, WithoutABoardNothingClaimsSuccess) {
    ASSERT_NO_FATAL_FAILURE(unplugBoard());
    const struct {
        void (ScriptTransfer::*action)();
        const char* message;
    } cases[] = {
        {&ScriptTransfer::scmenuStoreScriptClick, "No board attached: script not stored"},
        {&ScriptTransfer::scmenuStartScriptClick, "No board attached: script not started"},
        {&ScriptTransfer::scmenuRetrieveScriptClick, "No board attached: script not retrieved"},
    };
    script(Example);
    for (const auto& c : cases) {
        (transfer().*c.action)();
        EXPECT_EQ(panel(1), c.message);
        EXPECT_FALSE(transfer().isRunning());
    }
    EXPECT_EQ(model().TotalLines(), 2); // a retrieve that could not start keeps the script
}

TEST_F(ScriptTransferTest, ABoardThatGoesAwayDuringARetrieveIsReported) {
    vboard->script.assign(20, 0x90010000);
    vboard->script.back() = 0xF0030000;
    virt->setReportLatencyMs(1);
    QObject::connect(&transfer(), &ScriptTransfer::progress, [&](const QString&, int done, int) {
        if (done == 1) virt->detach(vboard.get());
    });
    // Values already on the wire when it went may still arrive; the end line does not.
    const QString message = run(&ScriptTransfer::scmenuRetrieveScriptClick);
    EXPECT_TRUE(message.startsWith("The board went away after ")) << message.toStdString();
    EXPECT_TRUE(message.endsWith(" values: script not retrieved completely"));
    EXPECT_FALSE(model().readComplete());
    EXPECT_EQ(model().record(1).ControlValue, 0x90010000u); // what came stays
}

// A store asked for while the handshake of a board just plugged in runs waits for its end.
TEST_F(ScriptTransferTest, AStoreDuringTheHandshakeRunsAfterIt) {
    const struct {
        const char* name;
        const char* startAt; // the console line after which the store is asked for
        bool apiReplyLost;
    } cases[] = {
        {"asked for as the handshake starts", "Sent connection request", false},
        {"asked for while the API level reply is lost", "S/N: VD000001 Firmware Ver: 1.0", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(unplugBoard());
        script(ThreeLines);
        vboard = std::make_shared<sim::VirtualController>();
        if (c.apiReplyLost) vboard->faults.lostReply = {sim::cmdGetAPILevel, 1};
        const QString startAt = c.startAt;
        const auto asking =
            QObject::connect(&core->console, &Console::lineAppended, [&](const QString& line) {
                if (line == startAt) transfer().scmenuStoreScriptClick();
            });
        QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
        mark = 0;
        virt->attach(vboard);
        ASSERT_TRUE(processEventsUntil([&] { return finished.size() == 1; }));
        QObject::disconnect(asking);
        EXPECT_TRUE(finished[0][0].toBool()) << finished[0][1].toString().toStdString();
        EXPECT_EQ(core->console.lines().count("Connection complete"), 1);
        // The store's frames follow the last of the handshake.
        const std::vector<std::string> sent = frames();
        const auto init = std::find(sent.begin(), sent.end(), "24 00");
        ASSERT_NE(init, sent.end());
        EXPECT_EQ(*(init - 1), "F3 00");
        EXPECT_EQ(std::count(sent.begin(), sent.end(), "F3 00"), c.apiReplyLost ? 2 : 1);
    }
}

TEST_F(ScriptTransferTest, ARetrieveWhoseEndLineNeverComesSaysTheScriptMayBeIncomplete) {
    vboard->script = {0x90010000, 0x90020000, 0xF0030000};
    vboard->faults.lostReplyFrames = {vboard->replyFramesSent + 3}; // the end line's report
    QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
    EXPECT_EQ(run(&ScriptTransfer::scmenuRetrieveScriptClick),
              "Script retrieve ended after 2 values without an end line: the board's script may "
              "be incomplete");
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished[0][0].toBool());
    EXPECT_FALSE(consoleHas("Script Retrieved"));
    EXPECT_EQ(model().record(2).ControlValue, 0x90020000u); // what came stays in the editor
}

// Store, Start and Retrieve go to a board only once a handshake has identified it: asked for
// before any handshake has begun, the operation starts one and waits for it.
TEST_F(ScriptTransferTest, NothingIsSentToABoardNobodyHasIdentified) {
    const struct {
        const char* name;
        const char* boardType;
        const char* message;
        std::vector<std::string> transferFrames;
    } cases[] = {
        {"a board of another type",
         "Vorel Ctrl 3",
         "The board did not connect: script not stored",
         {}},
        {"a board of this type", "Vorel Ctrl 1", "Script stored", ExampleFrames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(unplugBoard());
        link().timerInterval().stop();
        vboard = std::make_shared<sim::VirtualController>();
        vboard->identity.boardType = c.boardType;
        virt->attach(vboard);
        ASSERT_TRUE(processEventsUntil([&] { return link().ActiveDevice != nullptr; }));
        link().timerInterval().stop(); // no handshake of the poll's own: the store's click first
        script(Example);
        mark = 0;
        EXPECT_EQ(store(), c.message);
        std::vector<std::string> sent = frames();
        sent.erase(std::remove_if(sent.begin(), sent.end(),
                                  [](const std::string& f) {
                                      return f.rfind("F", 0) == 0; // the handshake's
                                  }),
                   sent.end());
        EXPECT_EQ(sent, c.transferFrames);
        EXPECT_EQ(frames().front(), "F7 00") << "the store began the handshake";
    }
}

// A reply that comes after its request gave up answers no later request: the link settles
// until it has been quiet for 2000 ms. The full periods, the timers fired by hand.
class ScriptTransferSettling : public ScriptTransferTest {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        timing = Timing{1};
        virt = startOnVirtualWire();
        connectBoard();
    }
    // Ends the exchange on the wire as its time-outs would, every send unanswered.
    void timeOutEverySend() {
        ControllerExchange& exchange = link().exchange();
        while (exchange.onWire())
            ASSERT_TRUE(fireTimer(exchange.timer()));
    }
    // Handles events until the console holds `count` lines that start with `start`: late
    // values are logged as strays, a late acknowledgement, which no request awaits, is shown as
    // the board's answer to a command that waits for nothing.
    void awaitConsoleLines(const char* start, int count) {
        ASSERT_TRUE(processEventsUntil([&] {
            return std::count_if(core->console.lines().begin(), core->console.lines().end(),
                                 [start](const QString& line) { return line.startsWith(start); }) >=
                   count;
        }));
    }
    void awaitStrays(int count) { awaitConsoleLines("Stray reply", count); }
};

TEST_F(ScriptTransferSettling, AnAcknowledgementTooLateForOneInitDoesNotStartTheScript) {
    // The first init's first send is answered late; the board refuses the next init.
    vboard->faults.heldReply = {sim::cmdScriptInit, 1};
    vboard->faults.heldReplyMs = 300;
    vboard->faults.lostReply = {sim::cmdScriptInit, 2, 3};
    transfer().scmenuStartScriptClick();
    ASSERT_NO_FATAL_FAILURE(timeOutEverySend());
    EXPECT_EQ(panel(1), "Unable to initialize script!");

    vboard->faults.nakAll = true;
    transfer().scmenuStartScriptClick();
    ASSERT_TRUE(link().exchange().settling());
    EXPECT_EQ(frames(), (std::vector<std::string>(4, "24 00"))) << "the init waits";
    ASSERT_NO_FATAL_FAILURE(awaitConsoleLines("ACK Received", 1)); // the late ACK
    ASSERT_TRUE(fireTimer(link().exchange().settleTimer()));
    ASSERT_TRUE(processEventsUntil([&] { return !transfer().isRunning(); }));
    EXPECT_EQ(panel(1), "The board refused to initialize the script: script not started");
    EXPECT_FALSE(vboard->scriptStarted);
    EXPECT_EQ(frames(), (std::vector<std::string>(5, "24 00")));
}

// A service command waits for nothing, but the board may answer it: its ACK must not pass for
// the answer to the init sent after it, which the board refuses. The init waits for that ACK,
// and goes out as soon as it has come.
TEST_F(ScriptTransferSettling, TheAnswerToAServiceCommandDoesNotAnswerTheInitAfterIt) {
    vboard->faults.heldReply = {sim::cmdTest1, 1};
    vboard->faults.heldReplyMs = 300;
    ASSERT_EQ(link().sendCommand(cmdTest1, QByteArray(1, '\0'), "Test #1"),
              DeviceLink::CommandSent::Sent);
    ASSERT_TRUE(processEventsUntil([&] { return frames().size() == 1; }));
    vboard->faults.nakAll = true; // the ACK of the test is already on its way
    transfer().scmenuStartScriptClick();
    ASSERT_TRUE(link().exchange().holdingForUnawaited());
    EXPECT_EQ(frames().size(), 1u) << "the init waits";
    ASSERT_NO_FATAL_FAILURE(awaitConsoleLines("ACK Received", 1));
    ASSERT_TRUE(processEventsUntil([&] { return !transfer().isRunning(); }, 1000));
    EXPECT_EQ(panel(1), "The board refused to initialize the script: script not started");
    EXPECT_FALSE(vboard->scriptStarted);
}

// Its answer may come as long as a request's reply would count as its own: the reply time-out,
// then the settle period. Without one the init goes out after that.
TEST_F(ScriptTransferSettling, AServiceCommandWithoutAnswerHoldsTheInitForATimeOutAndASettle) {
    vboard->faults.lostReply = {sim::cmdFlashTest, 1};
    core->service.flashTest(0);
    transfer().scmenuStartScriptClick();
    ControllerExchange& exchange = link().exchange();
    ASSERT_TRUE(exchange.unawaitedTimer().isActive());
    EXPECT_EQ(exchange.unawaitedTimer().interval(), 4000);
    EXPECT_FALSE(exchange.settling()) << "nothing else holds it";
    ASSERT_TRUE(processEventsUntil([&] { return frames().size() == 1; }));
    ASSERT_TRUE(fireTimer(exchange.unawaitedTimer()));
    ASSERT_TRUE(processEventsUntil([&] { return !transfer().isRunning(); }));
    EXPECT_EQ(panel(1), "Script Started");
    EXPECT_EQ(frames(), (std::vector<std::string>{"FA 00", "24 00", "25 00"}));
}

// The Set S/N of a bench is answered at once: the script init after it waits for that answer
// only, never for a settle period of 2000 ms.
TEST_F(ScriptTransferSettling, AnAcknowledgedServiceCommandHoldsNothingBackOnceAnswered) {
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(link().sendCommand(cmdSetSerialNumber, "MM090001", "Set S/N"),
              DeviceLink::CommandSent::Sent);
    transfer().scmenuStartScriptClick();
    ASSERT_TRUE(processEventsUntil([&] { return !transfer().isRunning(); }, 1500));
    EXPECT_EQ(panel(1), "Script Started");
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_EQ(frames(), (std::vector<std::string>{"F6 4D 4D 30 39 30 30 30 31", "24 00", "25 00"}));
}

// A Flash Test that takes the board longer than a settle period to acknowledge, with Start
// Script clicked meanwhile: the init waits for the test's ACK and is then refused; the ACK never
// passes for the init's. Periods of a fifth, the replies in real time.
TEST_F(ScriptTransferTest, ASlowFlashTestAcknowledgementNeverStartsTheScript) {
    core.reset();
    timing = Timing{5}; // reply time-out 400 ms, settle 400 ms
    vboard = std::make_shared<sim::VirtualController>();
    virt = startOnVirtualWire();
    connectBoard();
    vboard->faults.heldReply = {sim::cmdFlashTest, 1};
    vboard->faults.heldReplyMs = 600; // later than the settle, sooner than time-out + settle
    core->service.flashTest(0);
    ASSERT_TRUE(processEventsUntil([&] { return frames().size() == 1; }));
    // The board never answers the init: only the test's ACK could pass for its answer.
    vboard->faults.lostReply = {sim::cmdScriptInit, 1, 4};
    EXPECT_EQ(run(&ScriptTransfer::scmenuStartScriptClick), "Unable to initialize script!");
    EXPECT_FALSE(vboard->scriptStarted);
    EXPECT_EQ(frames(), (std::vector<std::string>{"FA 00", "24 00", "24 00", "24 00", "24 00"}));
    const QStringList lines = core->console.lines();
    EXPECT_LT(lines.indexOf("ACK Received"), lines.indexOf("Unable to initialize script!"));
}

TEST_F(ScriptTransferSettling, ValuesOfAnAbandonedRetrieveNeverReachTheNext) {
    const std::vector<std::uint32_t> before{0x90010000, 0xF0010000};
    const std::vector<std::uint32_t> after{0x90020000, 0x90030000, 0xF0040000};
    vboard->script = before;
    vboard->faults.heldReply = {sim::cmdScriptRetrieve, 1};
    vboard->faults.heldReplyMs = 300;
    transfer().scmenuRetrieveScriptClick();
    ASSERT_NO_FATAL_FAILURE(timeOutEverySend());
    EXPECT_EQ(panel(1), "The board sent no script");

    vboard->script = after;
    transfer().scmenuRetrieveScriptClick();
    ASSERT_NO_FATAL_FAILURE(awaitStrays(2)); // the values of the first, late
    EXPECT_EQ(frames(), std::vector<std::string>{"22 00"}) << "the second waits";
    ASSERT_TRUE(fireTimer(link().exchange().settleTimer()));
    ASSERT_TRUE(processEventsUntil([&] { return !transfer().isRunning(); }));
    EXPECT_EQ(panel(1), "Script Retrieved");
    EXPECT_EQ(model().TotalLines(), 3);
    EXPECT_EQ(model().record(1).ControlValue, 0x90020000u);
    EXPECT_EQ(model().record(3).ControlValue, 0xF0040000u);
}

// The full periods, without waiting for them: the timers are fired by hand.
TEST_F(ScriptTransferTest, ExchangesResendEvery2000MillisecondsFourTimes) {
    core.reset();
    timing = Timing{1};
    vboard = std::make_shared<sim::VirtualController>();
    virt = startOnVirtualWire();
    connectBoard();
    script(ThreeLines);
    vboard->faults.lostReply = {sim::cmdScriptStoreLine, 1, 4};
    transfer().scmenuStoreScriptClick();
    ASSERT_TRUE(processEventsUntil([&] { return frames().size() == 2; })); // the first value
    ControllerExchange& exchange = link().exchange();
    for (int send = 1; send <= 4; ++send) {
        SCOPED_TRACE(send);
        ASSERT_TRUE(processEventsUntil([&] { return int(frames().size()) == 1 + send; }));
        EXPECT_EQ(exchange.sendsMade(), send);
        ASSERT_TRUE(exchange.timer().isActive());
        EXPECT_EQ(exchange.timer().interval(), 2000);
        fireTimer(exchange.timer());
    }
    EXPECT_FALSE(transfer().isRunning());
    EXPECT_EQ(panel(1), "No reply to value 1 of 3 (line 1, 90010000): script not stored");
    EXPECT_TRUE(consoleHas("Unable to store script!"));
    EXPECT_EQ(frames(), (std::vector<std::string>{"24 00", "23 90 01 00 00", "23 90 01 00 00",
                                                  "23 90 01 00 00", "23 90 01 00 00"}));
}

// A board played by hand, to answer as the virtual board never does.
class ScriptExchangeByHand : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        timing = Timing{10, 1}; // replies are given their full 2000 ms
        startWithAttachedBoard();
        // Identified, as the board must be before a transfer goes to it.
        actAsBoard(board, "FF FF F3 02 03 00 FE");
        QSignalSpy connected(&link(), &DeviceLink::connectionComplete);
        link().OnDeviceConnect(0);
        ASSERT_TRUE(processEventsUntil([&] { return connected.count() == 1; }));
        link().timerInterval().stop();
        board->onWrite = nullptr;
        board->written.clear();
        QObject::connect(&core->scriptTransfer, &ScriptTransfer::finished,
                         [&](bool ok, const QString& message) {
                             ends.push_back({ok, message});
                         });
    }
    static QByteArray value(quint32 v) {
        const char bytes[] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return hexBytes("FF FF 22 04") + QByteArray(bytes, 4) + hexBytes("FE");
    }
    void receive(const QByteArray& report) {
        board->sendReport(report);
        processEventsUntil([&] { return link().rxQueue().QCount() == 0; });
    }

    std::vector<std::pair<bool, QString>> ends;
};

TEST_F(ScriptExchangeByHand, ARefusalAndAnAcknowledgementInOneReportEndTheStoreRefused) {
    core->script.scmenuClearScriptClick();
    core->script.AddControlValue(0x90010000);
    core->script.AddControlValue(0xF0020000);
    board->onWrite = [&](const QByteArray& report) {
        const quint8 code = quint8(report[3]);
        const QByteArray ack = hexBytes("FF FF F0 01 00 FE");
        const QByteArray nak = hexBytes("FF FF F1 01 00 FE");
        // The init and the first value are acknowledged; the second gets NAK and ACK at once.
        const QByteArray reply =
            code == cmdScriptStoreLine && quint8(report[5]) == 0xF0 ? nak + ack : ack;
        QTimer::singleShot(0, [this, reply] { board->sendReport(reply); });
    };
    QSignalSpy unawaited(&link(), &DeviceLink::acknowledgementReceived);
    core->scriptTransfer.scmenuStoreScriptClick();
    ASSERT_TRUE(processEventsUntil([&] { return !ends.empty(); }));
    processEventsUntil([] { return false; }, 30);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_FALSE(ends[0].first);
    EXPECT_EQ(ends[0].second,
              "The board refused value 2 of 2 (line 2, F0020000): script not stored");
    EXPECT_EQ(board->written.size(), 3); // init and two values: no read-back
    EXPECT_EQ(unawaited.size(), 1) << "the acknowledgement after the refusal answered nothing";
}

TEST_F(ScriptExchangeByHand, RetrieveEndsOnTheEndLineAndWaitsAfresh2000msAfterEachValue) {
    core->scriptTransfer.scmenuRetrieveScriptClick();
    ControllerExchange& exchange = link().exchange();
    std::vector<Outcome> outcomes;
    QObject::connect(&exchange, &ControllerExchange::requestEnded,
                     [&](quint8, Outcome outcome, quint8) { outcomes.push_back(outcome); });
    ASSERT_TRUE(exchange.timer().isActive());
    EXPECT_EQ(exchange.timer().interval(), 2000);
    receive(value(0x90010000));
    processEventsUntil([] { return false; }, 100);
    const int before = exchange.timer().remainingTime();
    receive(value(0x90020000));
    EXPECT_GT(exchange.timer().remainingTime(), before) << "the quiet time starts afresh";
    EXPECT_TRUE(core->scriptTransfer.isRunning());

    receive(value(0xF0030000)); // the end line ends the first reading at once
    EXPECT_EQ(outcomes, std::vector<Outcome>{Outcome::Replied});
    EXPECT_EQ(board->written.size(), 2) << "the second reading is asked for";
    EXPECT_TRUE(core->scriptTransfer.isRunning());
    for (quint32 v : {0x90010000u, 0x90020000u, 0xF0030000u})
        receive(value(v));
    EXPECT_FALSE(core->scriptTransfer.isRunning());
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::Replied, Outcome::Replied}));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0], (std::pair<bool, QString>{true, "Script Retrieved"}));
    EXPECT_EQ(core->script.TotalLines(), 3);
}

TEST_F(ScriptExchangeByHand, RetrieveEndsAtOnceWhenTheBoardGoesAway) {
    core->scriptTransfer.scmenuRetrieveScriptClick();
    receive(value(0x90010000));
    backend->unplug(board);
    ASSERT_TRUE(processEventsUntil([&] { return !ends.empty(); }, 1000));
    EXPECT_EQ(ends[0], (std::pair<bool, QString>{false, "The board went away after 1 values: "
                                                        "script not retrieved completely"}));
}

} // namespace
