#pragma once

#include <QString>

#include <cstdio>

// Prints one PASS or FAIL line per check and remembers whether any failed. The driver script
// collects the lines from the guest; the closing marker decides the run.
class Verdict {
public:
    static constexpr const char* PassedMarker = "HIDAPI-VM-CHECK: ALL PASSED";
    static constexpr const char* FailedMarker = "HIDAPI-VM-CHECK: FAILED";

    bool check(bool condition, const QString& what) {
        std::printf("%s: %s\n", condition ? "PASS" : "FAIL", qUtf8Printable(what));
        std::fflush(stdout);
        m_failed = m_failed || !condition;
        return condition;
    }

    void note(const QString& text) {
        std::printf("  %s\n", qUtf8Printable(text));
        std::fflush(stdout);
    }

    // Prints the closing marker; returns the process exit code.
    int finish() const {
        std::printf("%s\n", m_failed ? FailedMarker : PassedMarker);
        std::fflush(stdout);
        return m_failed ? 1 : 0;
    }

private:
    bool m_failed = false;
};
