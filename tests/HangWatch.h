#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace testing {
class TestEventListener;
}

// Names a test program that hangs before ctest's time-out would end it without a word: when one
// test, or the program's end after its last test, takes longer than the limit, it says which and
// what was still running (the program's threads), and ends the program with HungExitCode.
class HangWatch {
public:
    static constexpr int HungExitCode = 124;

    explicit HangWatch(std::chrono::seconds limit);
    ~HangWatch(); // stops watching
    HangWatch(const HangWatch&) = delete;
    HangWatch& operator=(const HangWatch&) = delete;

    // The limit the environment sets (VORELDESK_TEST_HANG_SECONDS), otherwise a little under
    // the 300 s the build's scripts give ctest.
    static std::chrono::seconds limitFromEnvironment();

    // A listener for googletest's events, owned by googletest once appended.
    testing::TestEventListener* listener();
    // The program has run its tests and now ends (its application object and the rest).
    void ending();

private:
    void watch();
    void begin(std::string what);

    const std::chrono::seconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_what = "starting up";
    std::chrono::steady_clock::time_point m_since = std::chrono::steady_clock::now();
    bool m_stopped = false;
    std::thread m_thread; // last: it watches as soon as it is constructed

    class Listener;
};
