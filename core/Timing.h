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
// request. Each stray in the quiet time starts it afresh, up to SettleLimitMs after the settle
// began.
constexpr int SettleMs = 2000;
// The longest a settle holds requests back, strays or not. The longest run of late replies the
// board can send (the values of an abandoned retrieve: a full script at one report a
// millisecond) lasts well under one quiet time, so a board that still sends strays two quiet
// times later is not sending late replies but something else, and waiting for it to stop could
// hold a store back for ever.
constexpr int SettleLimitMs = 3 * SettleMs;
// The command line and the bench take a board or bootloader up as soon as it is there instead
// of on the next device poll tick (the windows keep the tick). A device that has only just
// arrived gets this long first: the system announces it when its driver has bound it, while
// udev may still be giving the node its access rights and the board's firmware finishing its
// start-up, and a connection request lost in that moment costs a whole 2000 ms attempt. A
// tenth of the poll tick covers both with room to spare; a device attached for longer than
// this is taken up at once.
constexpr int ArrivalSettleMs = 100;
} // namespace periods
