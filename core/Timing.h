#pragma once

#include <algorithm>

// The program's timer periods. They keep their documented values; tests shorten all of them at
// once through `divisor` so a suite never waits for real seconds.
struct Timing {
    int divisor = 1;

    int ms(int documentedMs) const { return std::max(1, documentedMs / divisor); }
};

namespace periods {
constexpr int DevicePollMs = 1000;     // timerInterval
constexpr int ReplyTimeOutMs = 2000;   // one connection attempt
constexpr int StartupTimeOutMs = 1000; // timerTimeOut as created, running at start
constexpr int PICResponseMs = 1000;    // timerPICResponse of the upgrade window
constexpr int EraseReplyMs = 15000;    // longest wait for the query that ends an erase
constexpr int BootReplyMs = 5000;      // longest wait for any other bootloader reply
} // namespace periods
