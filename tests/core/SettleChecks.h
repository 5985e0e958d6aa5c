#pragma once

#include "core/Timing.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <functional>

// A link that has just begun to settle, with `timing` (divisor 10: a quiet time of 200 ms and a
// limit of 600 ms) is sent strays through `stray`: each starts the quiet time afresh, yet strays
// every 20 ms hold it no longer than the limit. `settling` tells whether it still settles.
inline void expectStraysRestartTheQuietTimeUpToTheLimit(QTimer& settleTimer, const Timing& timing,
                                                        const std::function<void()>& stray,
                                                        const std::function<bool()>& settling) {
    const int quietMs = timing.replyMs(periods::SettleMs);
    const int limitMs = timing.replyMs(periods::SettleLimitMs);
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(settleTimer.isActive());
    EXPECT_EQ(settleTimer.remainingTime() > quietMs * 9 / 10, true) << "the full quiet time";

    processEventsUntil([] { return false; }, quietMs * 6 / 10);
    ASSERT_TRUE(settling()) << "a busy machine let the quiet time pass";
    stray();
    EXPECT_GT(settleTimer.remainingTime(), quietMs * 8 / 10) << "the quiet time starts afresh";

    while (settling() && since.elapsed() < 3 * limitMs) {
        processEventsUntil([] { return false; }, 20);
        if (settling()) stray();
    }
    EXPECT_FALSE(settling()) << "strays without end hold the link for ever";
    EXPECT_GE(since.elapsed(), limitMs * 9 / 10) << "every stray held it, up to the limit";
    EXPECT_LT(since.elapsed(), limitMs + quietMs);
}
