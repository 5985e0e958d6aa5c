#pragma once

#include <algorithm>

// The program's timer periods. They keep their documented values; tests shorten them through
// `divisor` so a suite never waits for real seconds. The time given to the board's replies can
// be kept longer (`replyDivisor`), so a test that expects an answer does not see a busy
// machine's late reply as a lost one and send the request again.
struct Timing {
    int divisor = 1;
    int replyDivisor = 0; // for waits on a reply; 0: the same as `divisor`

    int ms(int documentedMs) const { return std::max(1, documentedMs / divisor); }
    int replyMs(int documentedMs) const {
        return std::max(1, documentedMs / (replyDivisor > 0 ? replyDivisor : divisor));
    }
};

namespace periods {
constexpr int DevicePollMs = 1000;     // timerInterval
constexpr int ReplyTimeOutMs = 2000;   // one connection attempt
constexpr int StartupTimeOutMs = 1000; // timerTimeOut as created, running at start
constexpr int PICResponseMs = 1000;    // timerPICResponse of the upgrade window
constexpr int EraseReplyMs = 15000;    // longest wait for the query that ends an erase
constexpr int BootReplyMs = 5000;      // longest wait for any other bootloader reply
// After a request has ended without its reply, the quiet time both links wait for before a
// request that takes the same replies goes out. Replies seen late came within a fraction of a
// second after their time-out; a board silent for a whole reply period more has dropped the
// request. Each stray in the quiet time starts it afresh.
constexpr int SettleMs = 2000;
} // namespace periods
