/*
 * Watches the test program from a thread of its own, which shares m_what and m_since with begin()
 * under m_mutex. The listener and ending() call begin() to start each step. The thread sleeps
 * until the current step's deadline or a change; once a step has lasted the limit, it prints the
 * step and the running threads and ends the process. The destructor sets m_stopped and wakes the
 * thread so it can be joined.
 */
#include "tests/HangWatch.h"
#include "tests/RunningThreads.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {
constexpr std::chrono::seconds DefaultLimit{240};
}

class HangWatch::Listener : public testing::EmptyTestEventListener {
public:
    explicit Listener(HangWatch& watch) : m_watch(watch) {}
    void OnTestStart(const testing::TestInfo& test) override {
        m_watch.begin(std::string("test ") + test.test_suite_name() + "." + test.name());
    }
    // Starting a step at each test's end also times the gap before the next test, or before
    // ending().
    void OnTestEnd(const testing::TestInfo& test) override {
        m_watch.begin(std::string("after test ") + test.test_suite_name() + "." + test.name());
    }

private:
    HangWatch& m_watch;
};

HangWatch::HangWatch(std::chrono::seconds limit) : m_limit(limit), m_thread([this] { watch(); }) {}

HangWatch::~HangWatch() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

std::chrono::seconds HangWatch::limitFromEnvironment() {
    const char* value = std::getenv("VORELDESK_TEST_HANG_SECONDS");
    // atoi gives 0 for text that is no number, so an unset, non-numeric, zero or negative value
    // all mean DefaultLimit.
    const int seconds = value ? std::atoi(value) : 0;
    return seconds > 0 ? std::chrono::seconds(seconds) : DefaultLimit;
}

testing::TestEventListener* HangWatch::listener() {
    return new Listener(*this);
}

void HangWatch::ending() {
    std::string last;
    {
        std::lock_guard lock(m_mutex);
        last = m_what;
    }
    begin("ending the program (" + last + ", the last one)");
}

void HangWatch::begin(std::string what) {
    {
        std::lock_guard lock(m_mutex);
        m_what = std::move(what);
        m_since = std::chrono::steady_clock::now();
    }
    m_changed.notify_all();
}

void HangWatch::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_stopped) {
        // The deadline is recomputed on each pass because begin() may move m_since while the wait
        // has released the lock; an early wake just loops.
        const auto deadline = m_since + m_limit;
        if (std::chrono::steady_clock::now() < deadline) {
            m_changed.wait_until(lock, deadline);
            continue;
        }
        std::fprintf(stderr, "HANG: %s has not ended after %lld s. Threads still running:\n",
                     m_what.c_str(), static_cast<long long>(m_limit.count()));
        for (const std::string& thread : runningThreads())
            std::fprintf(stderr, "  %s\n", thread.c_str());
        std::fflush(stderr);
        std::fflush(stdout);
        endThisProcessNow(HungExitCode);
    }
}
