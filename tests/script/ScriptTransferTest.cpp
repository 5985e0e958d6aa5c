#include "script/ScriptTransfer.h"
#include "platform/VirtualHidBackend.h"
#include "sim/VirtualController.h"
#include "tests/core/CoreFixture.h"

#include <QSignalSpy>
#include <QTimer>

namespace {

// The program without windows against the virtual board, connected. Timers run 10 times
// faster: a reply time-out of 200 ms leaves a busy machine time to deliver every reply, so
// the frames on the wire are exactly those of the exchanges.
class ScriptTransferTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        timing = Timing{10};
        bool connected = false;
        virt = startOnVirtualWire();
        QObject::connect(&link(), &DeviceLink::connectionComplete, [&] { connected = true; });
        virt->attach(vboard);
        ASSERT_TRUE(processEventsUntil([&] { return connected; }));
        link().timerInterval().stop();
        mark = vboard->received.size();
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
    // Codes of the frames the board took since the connection, in hex.
    std::vector<std::string> frames() const {
        std::vector<std::string> out;
        for (std::size_t i = mark; i < vboard->received.size(); ++i) {
            const sim::Frame& f = vboard->received[i];
            QByteArray bytes(1, char(f.code));
            bytes.append(reinterpret_cast<const char*>(f.payload.data()),
                         qsizetype(f.payload.size()));
            out.push_back(bytes.toHex(' ').toUpper().toStdString());
        }
        return out;
    }
    bool consoleHas(const QString& line) const { return core->console.lines().contains(line); }
    QString waitForEnd() {
        processEventsUntil([&] { return !transfer().isRunning(); });
        return panel(1);
    }

    std::shared_ptr<sim::VirtualController> vboard = std::make_shared<sim::VirtualController>();
    platform::VirtualHidBackend* virt = nullptr;
    std::size_t mark = 0;
};

const std::vector<quint32> Example{0x900F0D31, 0xC00F0010, 0xF0640000};

TEST_F(ScriptTransferTest, StoreSendsInitThenEveryValueAfterItsAcknowledgement) {
    script(Example);
    QSignalSpy progress(&transfer(), &ScriptTransfer::progress);
    QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
    transfer().scmenuStoreScriptClick();
    EXPECT_EQ(frames(), (std::vector<std::string>{"24 00", "23 90 0F 0D 31", "23 C0 0F 00 10",
                                                  "23 F0 64 00 00"}));
    EXPECT_EQ(vboard->script, (std::vector<std::uint32_t>(Example.begin(), Example.end())));
    EXPECT_EQ(panel(1), "Script stored");
    EXPECT_TRUE(consoleHas("Script line stored: 900F0D31"));
    EXPECT_TRUE(consoleHas("Script line stored: F0640000"));
    ASSERT_EQ(progress.size(), 4);
    EXPECT_EQ(progress.last(), (QList<QVariant>{3, 3}));
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(finished[0][0].toBool(), true);
    EXPECT_FALSE(transfer().isRunning());
}

TEST_F(ScriptTransferTest, EveryFailureStopsTheStoreAndSaysWhere) {
    const struct {
        const char* name;
        std::function<void(sim::VirtualController&)> fault;
        std::vector<std::string> frames;
        const char* message;
    } cases[] = {
        {"silent board",
         [](auto& b) { b.faults.silent = true; },
         {"24 00", "24 00", "24 00", "24 00"},
         "Unable to initialize script!"},
        {"init refused",
         [](auto& b) { b.faults.nakAll = true; },
         {"24 00"},
         "The board refused to initialize the script: script not stored"},
        {"memory full",
         [](auto& b) { b.scriptCapacity = 1; },
         {"24 00", "23 90 0F 0D 31", "23 C0 0F 00 10"},
         "The board refused value 2 of 3 (line 1, C00F0010): script not stored"},
        {"unplugged after the init",
         [](auto& b) { b.faults.unplugAfterReports = b.reportsReceived + 1; },
         {"24 00"},
         "The board went away at value 1 of 3 (line 1, 900F0D31): script not stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script(Example);
        c.fault(*vboard);
        mark = vboard->received.size();
        QSignalSpy finished(&transfer(), &ScriptTransfer::finished);
        transfer().scmenuStoreScriptClick();
        EXPECT_EQ(frames(), c.frames);
        EXPECT_EQ(panel(1), c.message);
        ASSERT_EQ(finished.size(), 1);
        EXPECT_FALSE(finished[0][0].toBool());
        EXPECT_FALSE(consoleHas("Script stored"));
        vboard->faults = {};
        vboard->scriptCapacity = 60;
    }
}

TEST_F(ScriptTransferTest, AValueWithoutReplyIsSentAgainAndAfterFourSendsStopsTheStore) {
    script({0x90010000, 0xF0020000});
    // After the init's acknowledgement the board leaves the first store frame unanswered once:
    // it is sent twice and logged once.
    int acks = 0;
    auto afterInit =
        QObject::connect(&core->console, &Console::lineAppended, [&](const QString& line) {
            if (line == "ACK Received" && ++acks == 1) vboard->faults.dropNextReplies = 1;
        });
    transfer().scmenuStoreScriptClick();
    QObject::disconnect(afterInit);
    EXPECT_EQ(frames(), (std::vector<std::string>{"24 00", "23 90 01 00 00", "23 90 01 00 00",
                                                  "23 F0 02 00 00"}));
    EXPECT_EQ(core->console.lines().count("Script line stored: 90010000"), 1);
    EXPECT_EQ(panel(1), "Script stored");

    // Now the board falls silent after the init: four sends, then the store stops.
    mark = vboard->received.size();
    afterInit = QObject::connect(&core->console, &Console::lineAppended, [&](const QString& line) {
        if (line == "ACK Received") vboard->faults.silent = true;
    });
    transfer().scmenuStoreScriptClick();
    QObject::disconnect(afterInit);
    EXPECT_EQ(frames(), (std::vector<std::string>{"24 00", "23 90 01 00 00", "23 90 01 00 00",
                                                  "23 90 01 00 00", "23 90 01 00 00"}));
    EXPECT_TRUE(consoleHas("Unable to store script!"));
    EXPECT_EQ(panel(1), "No reply to value 1 of 2 (line 1, 90010000): script not stored");
}

TEST_F(ScriptTransferTest, CancelStopsAfterTheExchangeUnderWay) {
    script(Example);
    QObject::connect(&transfer(), &ScriptTransfer::progress, [&](int done, int) {
        if (done == 1) transfer().cancel();
    });
    transfer().scmenuStoreScriptClick();
    EXPECT_EQ(vboard->script.size(), 1u);
    EXPECT_EQ(panel(1), "Script store cancelled after 1 of 3 values");
}

TEST_F(ScriptTransferTest, OneExchangeAtATime) {
    script(Example);
    QObject::connect(&transfer(), &ScriptTransfer::progress, [&](int done, int) {
        if (done != 1) return;
        transfer().scmenuStoreScriptClick();
        transfer().scmenuStartScriptClick();
        transfer().scmenuRetrieveScriptClick();
    });
    transfer().scmenuStoreScriptClick();
    EXPECT_EQ(frames().size(), 4u);
    EXPECT_EQ(panel(1), "Script stored");
}

TEST_F(ScriptTransferTest, StartSendsTheStartOnlyAfterAnAcknowledgedInit) {
    transfer().scmenuStartScriptClick();
    EXPECT_EQ(frames(), (std::vector<std::string>{"24 00", "25 00"}));
    EXPECT_TRUE(consoleHas("Start Script request"));
    EXPECT_EQ(panel(1), "Script Started");
    processEventsUntil([&] { return vboard->scriptStarted; });
    EXPECT_TRUE(vboard->scriptStarted);

    mark = vboard->received.size();
    vboard->faults.silent = true;
    transfer().scmenuStartScriptClick();
    EXPECT_EQ(frames(), (std::vector<std::string>(4, "24 00")));
    EXPECT_EQ(panel(1), "Unable to initialize script!");
}

TEST_F(ScriptTransferTest, RetrieveReadsTheBoardsScriptIntoTheEditor) {
    vboard->script = {0x900F0D31, 0xC00F0010, 0xF0640000};
    script({0x90010300, 0xC0010001}); // the editor's own script flashes on line 1
    transfer().scmenuRetrieveScriptClick();
    EXPECT_EQ(frames(), (std::vector<std::string>{"22 00"}));
    EXPECT_TRUE(consoleHas("Retrieve Script request"));
    EXPECT_EQ(waitForEnd(), "Script Retrieved");
    EXPECT_EQ(model().TotalLines(), 2);
    EXPECT_EQ(model().LineIndex(), 1);
    EXPECT_EQ(model().record(1).ControlValueF, 0xC00F0010u);
    EXPECT_EQ(model().record(2).ControlValue, 0xF0640000u);
}

TEST_F(ScriptTransferTest, RetrieveEndsWhenTheBoardFallsQuiet) {
    const struct {
        std::vector<std::uint32_t> boardScript;
        const char* message;
        int totalLines;
    } cases[] = {
        {{}, "The board sent no script", 1},
        {{0x90010000, 0xA0020102}, "Script Retrieved", 3}, // no end line: one more, empty
    };
    for (const auto& c : cases) {
        vboard->script = c.boardScript;
        transfer().scmenuRetrieveScriptClick();
        EXPECT_EQ(waitForEnd(), c.message);
        EXPECT_EQ(model().TotalLines(), c.totalLines);
    }
}

TEST_F(ScriptTransferTest, ABoardSendingMoreThanSixtyFourLinesNeverBlocksTheDispatcher) {
    vboard->script.assign(70, 0x90010000);
    virt->setReportLatencyMs(1); // one report per millisecond, as over USB
    transfer().scmenuRetrieveScriptClick();
    waitForEnd();
    EXPECT_EQ(model().TotalLines(), 64);
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().text, script_text::StoreFull);
    EXPECT_FALSE(prompts.shown.back().blocking);
}

TEST_F(ScriptTransferTest, WithoutABoardNothingClaimsSuccess) {
    virt->detach(vboard.get());
    ASSERT_TRUE(processEventsUntil([&] { return link().ActiveDevice == nullptr; }));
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

} // namespace

namespace {

TEST_F(ScriptTransferTest, ABoardThatGoesAwayDuringARetrieveIsReported) {
    vboard->script.assign(20, 0x90010000);
    vboard->script.back() = 0xF0030000;
    virt->setReportLatencyMs(1);
    QObject::connect(&transfer(), &ScriptTransfer::progress, [&](int done, int) {
        if (done == 1) virt->detach(vboard.get());
    });
    transfer().scmenuRetrieveScriptClick();
    // Values already on the wire when it went may still arrive; the end line does not.
    const QString message = waitForEnd();
    EXPECT_TRUE(message.startsWith("The board went away after ")) << message.toStdString();
    EXPECT_TRUE(message.endsWith(" values: script not retrieved completely"));
    EXPECT_FALSE(model().readComplete());
    EXPECT_EQ(model().record(1).ControlValue, 0x90010000u); // what came stays
}

// A board played by hand, to answer with codes the virtual board never sends.
class ScriptExchangeByHand : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        timing = Timing{10};
        startWithAttachedBoard();
    }
};

TEST_F(ScriptExchangeByHand, AReplyWithTheWrongCodeIsNoReply) {
    // Each init request is answered with an API level reply instead of cmdACK.
    int answered = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        while (answered < board->written.size()) {
            ++answered;
            board->sendReport(hexBytes("FF FF F3 02 03 00 FE"));
        }
    });
    answer.start(1);
    EXPECT_EQ(core->scriptTransfer.ScriptInit(), ScriptTransfer::Reply::NoReply);
    EXPECT_EQ(board->written.size(), 4);
    EXPECT_EQ(panel(1), "Unable to initialize script!");
}

} // namespace
