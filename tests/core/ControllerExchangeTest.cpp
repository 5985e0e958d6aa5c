#include "device/ControllerExchange.h"
#include "device/Commands.h"
#include "platform/HidController.h"
#include "tests/TestSupport.h"
#include "tests/core/SettleChecks.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using Outcome = ControllerExchange::Outcome;
constexpr quint8 Init = cmdScriptInit;
constexpr quint8 StoreLine = cmdScriptStoreLine;

// The controller link's exchange engine on its own: the frames it writes are recorded, and the
// board's replies are handed to it by hand. The documented periods, the timers fired by hand.
class ControllerExchangeTest : public ::testing::Test {
protected:
    void make(Timing timing) {
        exchange = std::make_unique<ControllerExchange>(
            [this](platform::HidDevice*, quint8 code, const QByteArray&) {
                if (writesFail) return false;
                written.push_back(code);
                return true;
            },
            timing);
    }
    // A request answered by ACK or NAK, sent up to `sends` times; its end goes to `ends`.
    ControllerExchange::Id ask(quint8 code, int sends = 1) {
        ControllerExchange::Request request;
        request.code = code;
        request.payload = QByteArray(1, '\0');
        request.answeredBy = {cmdACK, cmdNAK};
        request.sends = sends;
        request.device = &device;
        request.done = [this](Outcome outcome, quint8) { ends.push_back(outcome); };
        return exchange->submit(std::move(request));
    }
    void answer(quint8 code) {
        ASSERT_TRUE(exchange->answers(code));
        exchange->take(code);
    }

    static platform::HidDeviceInfo testDevice() {
        platform::HidDeviceInfo info;
        info.key = QStringLiteral("test");
        return info;
    }

    platform::HidDevice device{testDevice(), nullptr};
    std::unique_ptr<ControllerExchange> exchange;
    std::vector<quint8> written;
    std::vector<Outcome> ends;
    bool writesFail = false;
};

// After a request ends while a reply of one of its sends may still come, the next request that
// takes the same replies waits for the link to settle: 2000 ms without a stray.
TEST_F(ControllerExchangeTest, TheLinkSettlesAfterEveryEndThatMayLeaveAReplyOnItsWay) {
    const struct {
        const char* name;
        int sends;
        bool failWrite;
        std::function<void(ControllerExchange::Id)> end;
        Outcome outcome;
        bool settles;
    } cases[] = {
        {"answered at its first send", 1, false, [this](auto) { answer(cmdACK); }, Outcome::Replied,
         false},
        {"answered after a resend", 2, false,
         [this](auto) {
             ASSERT_TRUE(fireTimer(exchange->timer()));
             answer(cmdACK);
         },
         Outcome::Replied, true},
        {"unanswered", 1, false, [this](auto) { ASSERT_TRUE(fireTimer(exchange->timer())); },
         Outcome::NoReply, true},
        {"cancelled after it was written", 1, false,
         [this](ControllerExchange::Id id) { exchange->cancel(id); }, Outcome::Cancelled, true},
        {"the board gone after it was written", 1, false,
         [this](auto) { exchange->deviceGone(&device); }, Outcome::BoardGone, true},
        {"its write failed", 1, true,
         [this](auto) { ASSERT_TRUE(processEventsUntil([&] { return !ends.empty(); })); },
         Outcome::WriteFailed, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        make(Timing{1});
        written.clear();
        ends.clear();
        writesFail = c.failWrite;
        const ControllerExchange::Id id = ask(Init, c.sends);
        c.end(id);
        ASSERT_EQ(ends, std::vector<Outcome>{c.outcome});
        writesFail = false;
        const std::size_t before = written.size();
        ask(StoreLine);
        EXPECT_EQ(written.size() == before, c.settles) << "the next request is held back";
        EXPECT_EQ(exchange->settling(), c.settles);
        if (!c.settles) continue;
        EXPECT_EQ(exchange->settleTimer().interval(), 2000);
        ASSERT_TRUE(fireTimer(exchange->settleTimer()));
        EXPECT_EQ(written.back(), StoreLine) << "it goes out once the link is quiet";
    }
}

TEST_F(ControllerExchangeTest, ARequestCancelledBeforeItWasWrittenLeavesNothingToSettle) {
    make(Timing{1});
    ask(Init);
    const ControllerExchange::Id queued = ask(Init);
    exchange->cancel(queued);
    answer(cmdACK);
    EXPECT_EQ(ends, (std::vector<Outcome>{Outcome::Cancelled, Outcome::Replied}));
    ask(StoreLine);
    EXPECT_EQ(written, (std::vector<quint8>{Init, StoreLine}));
}

TEST_F(ControllerExchangeTest, StraysRestartTheQuietTimeButNeverPastTheLimit) {
    const Timing timing{10};
    make(timing);
    ask(Init);
    ASSERT_TRUE(fireTimer(exchange->timer()));
    ask(StoreLine);
    ASSERT_TRUE(exchange->settling());
    expectStraysRestartTheQuietTimeUpToTheLimit(
        exchange->settleTimer(), timing, [&] { exchange->stray(cmdGetAPILevel); },
        [&] { return exchange->settling(); });
    EXPECT_EQ(written, (std::vector<quint8>{Init, StoreLine}));
}

TEST_F(ControllerExchangeTest, RequestsSubmittedAfterCloseAreNeverSent) {
    make(Timing{1});
    exchange->close();
    ask(Init);
    EXPECT_TRUE(ends.empty()) << "ended from the event loop, not inside submit()";
    ASSERT_TRUE(processEventsUntil([&] { return !ends.empty(); }));
    EXPECT_EQ(ends, std::vector<Outcome>{Outcome::Cancelled});
    EXPECT_TRUE(written.empty());
}

// A service command waits for nothing, but the board may answer it once, with ACK or NAK: a
// request of those codes waits for that answer, or for as long as a request's reply would
// count (its time-out, then the settle period), and not a moment longer once it has come.
TEST_F(ControllerExchangeTest, ACommandThatWaitsForNothingHoldsItsCodesUntilItsOneAnswer) {
    make(Timing{1});
    exchange->holdForUnawaited({cmdACK, cmdNAK});
    ask(Init);
    EXPECT_TRUE(written.empty());
    ASSERT_TRUE(exchange->unawaitedTimer().isActive());
    EXPECT_EQ(exchange->unawaitedTimer().interval(), 4000);
    exchange->stray(cmdACK);
    EXPECT_EQ(written, std::vector<quint8>{Init}) << "its answer has come: nothing more will";
    EXPECT_FALSE(exchange->unawaitedTimer().isActive());

    // Unanswered: the hold ends with its window.
    answer(cmdACK);
    written.clear();
    exchange->holdForUnawaited({cmdACK, cmdNAK});
    ask(Init);
    EXPECT_TRUE(written.empty());
    ASSERT_TRUE(fireTimer(exchange->unawaitedTimer()));
    EXPECT_EQ(written, std::vector<quint8>{Init});

    // Two commands, two answers; a query of another code is not held.
    answer(cmdACK);
    written.clear();
    exchange->holdForUnawaited({cmdACK, cmdNAK});
    exchange->holdForUnawaited({cmdACK, cmdNAK});
    ControllerExchange::Request query;
    query.code = cmdGetSerialNumber;
    query.answeredBy = {cmdGetSerialNumber};
    query.device = &device;
    exchange->submit(std::move(query));
    answer(cmdGetSerialNumber);
    ask(Init);
    exchange->stray(cmdNAK);
    EXPECT_EQ(written, std::vector<quint8>{cmdGetSerialNumber});
    exchange->stray(cmdACK);
    EXPECT_EQ(written, (std::vector<quint8>{cmdGetSerialNumber, Init}));
}

TEST_F(ControllerExchangeTest, ACommandsAnswerDuringASettleStillCountsAsAStray) {
    // An ACK while the link settles may be the late reply of the request that ended: it ends
    // the command's hold, and the settle starts its quiet time afresh all the same.
    make(Timing{10});
    ask(Init);
    ASSERT_TRUE(fireTimer(exchange->timer()));
    exchange->holdForUnawaited({cmdACK, cmdNAK});
    ask(StoreLine);
    processEventsUntil([] { return false; }, 120);
    exchange->stray(cmdACK);
    EXPECT_FALSE(exchange->holdingForUnawaited());
    EXPECT_GT(exchange->settleTimer().remainingTime(), 160);
    EXPECT_EQ(written, std::vector<quint8>{Init});
    ASSERT_TRUE(fireTimer(exchange->settleTimer()));
    EXPECT_EQ(written, (std::vector<quint8>{Init, StoreLine}));
}

} // namespace
