// Two ways a test program can fail to end, for the suite to check that the hang watch names
// them: a test that never returns, and a program that waits at its end for a thread nobody
// stops. ctest runs each alone with a short limit (tests/CMakeLists.txt).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <chrono>
#include <thread>

namespace {

TEST(HangCheck, TestThatNeverEnds) {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

// Ended with the application, it waits for its thread, which was never asked to stop.
class ThreadKeeper : public QObject {
public:
    explicit ThreadKeeper(QObject* parent) : QObject(parent) {
        m_thread.setObjectName("never-stops");
        m_thread.start();
    }
    ~ThreadKeeper() override { m_thread.wait(); }

private:
    QThread m_thread; // runs its event loop until quit(), which nobody calls
};

TEST(HangCheck, ProgramThatNeverEnds) {
    new ThreadKeeper(QCoreApplication::instance());
    SUCCEED();
}

} // namespace
