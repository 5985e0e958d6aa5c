#include "tests/core/CoreFixture.h"
#include "tests/core/ScriptedBootloader.h"
#include "tests/core/SettleChecks.h"

#include "device/BootExchange.h"
#include "firmware/BootloaderProtocol.h"

#include <QtEndian>

namespace {

using Outcome = BootExchange::Outcome;

QByteArray replyOf(quint8 code, quint32 address = 0) {
    QByteArray reply(64, '\0');
    reply[0] = char(code);
    qToLittleEndian(address, reply.data() + 1);
    return reply;
}

// The exchange on its own over the link, with a bootloader that says only what the test
// makes it say.
class BootExchangeTest : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        configureBoard();
        start();
        bootloader.silent = true;
        bootloader.plug(*backend);
        ASSERT_TRUE(processEventsUntil([&] { return link().BootloaderMode; }));
        exchange = std::make_unique<BootExchange>(link(), timing);
        QObject::connect(exchange.get(), &BootExchange::strayReply, exchange.get(),
                         [this](const QByteArray& report) { strays.push_back(report); });
    }
    void TearDown() override {
        exchange.reset();
        CoreFixture::TearDown();
    }

    // A request whose end is recorded in `ends`.
    void ask(quint8 code, std::optional<quint32> address = std::nullopt, int timeoutMs = 60000) {
        BootExchange::Request request;
        request.report = boot::commandReport(code, address.value_or(0));
        request.replyCode = code;
        request.address = address;
        request.timeoutMs = timeoutMs;
        request.done = [this, code](Outcome outcome, const QByteArray& reply) {
            ends.push_back({code, outcome, reply});
        };
        exchange->request(std::move(request));
    }
    // The bootloader sends `report`; returns once it has been taken as a reply or a stray.
    void send(const QByteArray& report) {
        const std::size_t before = ends.size() + strays.size();
        bootloader.device->sendReport(report);
        ASSERT_TRUE(processEventsUntil([&] { return ends.size() + strays.size() > before; }));
    }
    std::vector<quint8> written() const {
        std::vector<quint8> codes;
        for (const ScriptedBootloader::Command& command : bootloader.received)
            codes.push_back(command.code);
        return codes;
    }

    struct End {
        quint8 code;
        Outcome outcome;
        QByteArray reply;
    };
    ScriptedBootloader bootloader;
    std::unique_ptr<BootExchange> exchange;
    std::vector<End> ends;
    std::vector<QByteArray> strays;
};

TEST_F(BootExchangeTest, OneRequestOnTheWireAndEachReplyMatchedToIt) {
    ask(boot::bootQuery);
    ask(boot::bootGetData, 0x1000);
    ask(boot::bootExtQuery);
    EXPECT_EQ(written(), (std::vector<quint8>{boot::bootQuery}));
    EXPECT_EQ(exchange->queued(), 2);

    // Nothing asked for these: a reply of another code, and one that came before its request.
    send(replyOf(boot::bootExtQuery));
    send(replyOf(boot::bootGetData, 0x1000));
    EXPECT_TRUE(ends.empty());
    send(replyOf(boot::bootQuery));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].outcome, Outcome::Replied);
    EXPECT_EQ(ends[0].reply, replyOf(boot::bootQuery));
    EXPECT_EQ(written(), (std::vector<quint8>{boot::bootQuery, boot::bootGetData}));

    // A read's reply for another address is a stray; its own address ends it.
    send(replyOf(boot::bootGetData, 0x103A));
    EXPECT_EQ(ends.size(), 1u);
    send(replyOf(boot::bootGetData, 0x1000));
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].code, boot::bootGetData);
    send(replyOf(boot::bootExtQuery));
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[2].outcome, Outcome::Replied);

    // A second reply to a request already answered answers nothing.
    send(replyOf(boot::bootExtQuery));
    EXPECT_EQ(ends.size(), 3u);
    EXPECT_EQ(strays, (std::vector<QByteArray>{
                          replyOf(boot::bootExtQuery), replyOf(boot::bootGetData, 0x1000),
                          replyOf(boot::bootGetData, 0x103A), replyOf(boot::bootExtQuery)}));
}

TEST_F(BootExchangeTest, EveryRequestEndsOnceWhateverEndsIt) {
    // Each its own timer, armed when its report is written.
    ask(boot::bootQuery, std::nullopt, 10);
    ask(boot::bootExtQuery, std::nullopt, 20);
    ASSERT_TRUE(processEventsUntil([&] { return ends.size() == 1; }));
    EXPECT_EQ(written(), (std::vector<quint8>{boot::bootQuery, boot::bootExtQuery}));
    EXPECT_TRUE(exchange->requestTimer().isActive());
    EXPECT_EQ(exchange->requestTimer().interval(), 20);
    ASSERT_TRUE(processEventsUntil([&] { return ends.size() == 2; }));
    EXPECT_EQ(ends[0].outcome, Outcome::TimedOut);
    EXPECT_EQ(ends[1].outcome, Outcome::TimedOut);
    EXPECT_EQ(written(), (std::vector<quint8>{boot::bootQuery, boot::bootExtQuery}));
    // Its late reply answers nothing.
    send(replyOf(boot::bootExtQuery));
    EXPECT_EQ(strays.size(), 1u);
    ASSERT_TRUE(processEventsUntil([&] { return !exchange->settling(); }));

    // A report that cannot be written ends its request before request() returns; the next
    // queued one goes out (and fails) in turn.
    ends.clear();
    bootloader.device->failWrites = true;
    ask(boot::bootQuery);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].outcome, Outcome::WriteFailed);
    EXPECT_FALSE(exchange->inFlight());
    bootloader.device->failWrites = false;

    // Cancelled, and gone with the bootloader: the one in flight and the queued ones.
    ends.clear();
    ask(boot::bootQuery);
    ask(boot::bootExtQuery);
    exchange->cancelAll();
    ask(boot::bootQuery);
    ask(boot::bootGetData, 0x1000);
    backend->unplug(bootloader.device);
    ASSERT_TRUE(processEventsUntil([&] { return ends.size() == 4; }));
    std::vector<Outcome> outcomes;
    for (const End& end : ends)
        outcomes.push_back(end.outcome);
    EXPECT_EQ(outcomes, (std::vector<Outcome>{Outcome::Cancelled, Outcome::Cancelled, Outcome::Gone,
                                              Outcome::Gone}));
    EXPECT_FALSE(exchange->inFlight());
    EXPECT_EQ(exchange->queued(), 0);
    EXPECT_FALSE(exchange->requestTimer().isActive());
}

// A reply that comes after its request timed out would answer the next request of its code
// (a late query reply ending an erase at once): that request waits until the link has been
// quiet for the settle period. The full periods, with the timers fired by hand.
TEST_F(BootExchangeTest, ALateReplyAnswersNoLaterRequestOfItsCode) {
    exchange = std::make_unique<BootExchange>(link(), Timing{1});
    QObject::connect(exchange.get(), &BootExchange::strayReply, exchange.get(),
                     [this](const QByteArray& report) { strays.push_back(report); });
    ask(boot::bootQuery);
    ASSERT_TRUE(fireTimer(exchange->requestTimer()));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].outcome, Outcome::TimedOut);
    ASSERT_TRUE(exchange->settling());
    EXPECT_EQ(exchange->settleTimer().interval(), 2000);

    ask(boot::bootExtQuery); // another code: not held back
    EXPECT_EQ(written(), (std::vector<quint8>{boot::bootQuery, boot::bootExtQuery}));
    send(replyOf(boot::bootExtQuery));
    ASSERT_EQ(ends.size(), 2u);

    ask(boot::bootQuery);
    EXPECT_EQ(written().size(), 2u) << "held back while the link settles";
    send(replyOf(boot::bootQuery)); // the late reply: a stray, and the quiet time starts afresh
    EXPECT_EQ(strays.size(), 1u);
    EXPECT_EQ(ends.size(), 2u);
    EXPECT_GT(exchange->settleTimer().remainingTime(), 1000) << "started afresh";

    ASSERT_TRUE(fireTimer(exchange->settleTimer()));
    EXPECT_EQ(written(),
              (std::vector<quint8>{boot::bootQuery, boot::bootExtQuery, boot::bootQuery}));
    send(replyOf(boot::bootQuery));
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[2].outcome, Outcome::Replied);
}

// After a request ends while its reply may still come, the next request of its code waits for
// the link to settle: 2000 ms without a stray. The full periods, the timers fired by hand.
TEST_F(BootExchangeTest, TheLinkSettlesAfterEveryEndThatMayLeaveAReplyOnItsWay) {
    const struct {
        const char* name;
        std::function<void()> end;
        Outcome outcome;
        bool settles;
    } cases[] = {
        {"answered", [this] { send(replyOf(boot::bootQuery)); }, Outcome::Replied, false},
        {"its write failed", [] {}, Outcome::WriteFailed, false},
        {"timed out", [this] { ASSERT_TRUE(fireTimer(exchange->requestTimer())); },
         Outcome::TimedOut, true},
        {"cancelled in flight", [this] { exchange->cancelAll(); }, Outcome::Cancelled, true},
        // Last: the bootloader stays away.
        {"the bootloader gone",
         [this] {
             backend->unplug(bootloader.device);
             ASSERT_TRUE(processEventsUntil([&] { return !ends.empty(); }));
         },
         Outcome::Gone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exchange = std::make_unique<BootExchange>(link(), Timing{1});
        ends.clear();
        bootloader.device->failWrites = c.outcome == Outcome::WriteFailed;
        ask(boot::bootQuery);
        c.end();
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].outcome, c.outcome);
        bootloader.device->failWrites = false;
        EXPECT_EQ(exchange->settling(), c.settles);
        if (c.outcome == Outcome::Gone) break;
        const std::size_t before = written().size();
        ask(boot::bootQuery);
        EXPECT_EQ(written().size() == before, c.settles) << "the next request is held back";
        if (!c.settles) continue;
        EXPECT_EQ(exchange->settleTimer().interval(), 2000);
        ASSERT_TRUE(fireTimer(exchange->settleTimer()));
        EXPECT_EQ(written().size(), before + 1) << "it goes out once the link is quiet";
    }
}

TEST_F(BootExchangeTest, StraysRestartTheQuietTimeButNeverPastTheLimit) {
    const Timing fast{10};
    exchange = std::make_unique<BootExchange>(link(), fast);
    QObject::connect(exchange.get(), &BootExchange::strayReply, exchange.get(),
                     [this](const QByteArray& report) { strays.push_back(report); });
    ask(boot::bootQuery);
    ASSERT_TRUE(fireTimer(exchange->requestTimer()));
    ask(boot::bootQuery);
    ASSERT_TRUE(exchange->settling());
    expectStraysRestartTheQuietTimeUpToTheLimit(
        exchange->settleTimer(), fast, [&] { send(replyOf(boot::bootExtQuery)); },
        [&] { return exchange->settling(); });
    EXPECT_EQ(written(), (std::vector<quint8>{boot::bootQuery, boot::bootQuery}));
}

// The queue is read in whole 64-byte replies: a short or long report would put every later
// reply out of step, so it is dropped whole and the next one starts clean.
TEST_F(BootExchangeTest, AReportOfAnotherLengthIsDroppedWhole) {
    for (const int length : {30, 63, 65}) {
        SCOPED_TRACE(length);
        ends.clear();
        ask(boot::bootQuery);
        bootloader.device->handlers.report(0, QByteArray(length, char(boot::bootQuery)));
        send(replyOf(boot::bootQuery));
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(ends[0].reply, replyOf(boot::bootQuery));
        EXPECT_EQ(link().rxQueue().QCount(), 0);
        EXPECT_TRUE(core->console.lines().contains(
            QStringLiteral("Bootloader report of %1 bytes dropped: a reply has 64").arg(length)));
    }
}

} // namespace
