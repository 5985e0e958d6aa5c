#include "cli/ProgressReport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace {

TEST(ProgressBarLine, ShowsCountRateInBytesAndTimeLeft) {
    struct Case {
        int done;
        int total;
        std::optional<double> itemsPerSecond;
        double bytesPerItem;
        const char* line;
    };
    const Case cases[] = {
        // Nothing done yet: no rate to tell.
        {0, 495, std::nullopt, 64, "Programming [....................]   0/495  -- B/s  -:-- left"},
        {99, 495, 99, 64, "Programming [####................]  99/495  6.3 kB/s  0:04 left"},
        {247, 495, 494, 64, "Programming [#########...........] 247/495  31.6 kB/s  0:01 left"},
        {495, 495, 500, 64, "Programming [####################] 495/495  32.0 kB/s  0:00 left"},
        // A slow stage: minutes and seconds, bytes.
        {1, 60, 0.5, 4, "Programming [....................]  1/60  2 B/s  1:58 left"},
        {10, 100, 30000, 64, "Programming [##..................]  10/100  1.9 MB/s  0:00 left"},
        // A stage that is not of bytes (the erase): no rate.
        {0, 1, std::nullopt, 0, "Programming [....................] 0/1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressBarLine("Programming", c.done, c.total, c.itemsPerSecond, c.bytesPerItem)
                      .toStdString(),
                  c.line)
            << c.done << " of " << c.total;
}

// The rate is taken over the last three seconds of the clock: a burst or a pause moves it only
// as far as it weighs in that time, and a new stage starts afresh.
TEST(ProgressReport, RateFollowsTheLastSecondsOfTheClock) {
    QString text;
    QTextStream err(&text);
    qint64 now = 0;
    ProgressReport report(err, true, [&now] { return now; });
    const auto rateAfter = [&](qint64 ms, const QString& stage, int done) {
        now = ms;
        text.clear();
        report.update(stage, done, 1000, 10);
        report.endLine(); // the newest line, drawn or not
        err.flush();
        const QRegularExpressionMatch rate = QRegularExpression("  (-- B/s|[0-9.]+ [kM]?B/s)")
                                                 .match(text.trimmed().split('\r').constLast());
        return rate.hasMatch() ? rate.captured(1) : QString();
    };
    EXPECT_EQ(rateAfter(0, "Programming", 0), "-- B/s");
    EXPECT_EQ(rateAfter(1000, "Programming", 10), "100 B/s");
    // 10 items (100 bytes) a second.
    for (int second = 2; second <= 5; ++second)
        EXPECT_EQ(rateAfter(second * 1000, "Programming", second * 10), "100 B/s");
    // A burst of 300 items in the next second: the rate over the last three seconds.
    EXPECT_EQ(rateAfter(6000, "Programming", 350), "1.1 kB/s"); // (350 - 30) items / 3 s
    EXPECT_EQ(rateAfter(7000, "Programming", 360), "1.1 kB/s");
    // The pace back to 10 a second: the burst has left the window three seconds on.
    EXPECT_EQ(rateAfter(9000, "Programming", 380), "100 B/s");
    // A new stage: its own rate from its own start.
    EXPECT_EQ(rateAfter(9000, "Verifying", 0), "-- B/s");
    EXPECT_EQ(rateAfter(9000, "Verifying", 5), "-- B/s") << "no time has passed";
    EXPECT_EQ(rateAfter(9500, "Verifying", 100), "2.0 kB/s");
}

TEST(ProgressReport, WritesALineAtEveryTenthWhenNotOnATerminal) {
    QString text;
    QTextStream err(&text);
    ProgressReport report(err, false, [] { return qint64(0); });
    for (int done = 0; done <= 20; ++done)
        report.update("Storing", done, 20);
    report.endLine(); // nothing is being drawn: no empty line
    err.flush();
    EXPECT_EQ(text, "Storing 0%\nStoring 10%\nStoring 20%\nStoring 30%\nStoring 40%\nStoring "
                    "50%\nStoring 60%\nStoring 70%\nStoring 80%\nStoring 90%\nStoring 100%\n");
}

TEST(ProgressReport, PlainLinesCarryTheRateOnceThereIsOne) {
    QString text;
    QTextStream err(&text);
    qint64 now = 0;
    ProgressReport report(err, false, [&now] { return now; });
    for (int done = 0; done <= 4; ++done, now += 500)
        report.update("Storing", done, 4, 4); // two values a second, four bytes each
    err.flush();
    EXPECT_EQ(text, "Storing 0%\nStoring 20%  8 B/s\nStoring 50%  8 B/s\nStoring 70%  8 B/s\n"
                    "Storing 100%  8 B/s\n");
}

TEST(ProgressReport, CountsWithoutPercentWhenTheTotalIsUnknown) {
    for (const bool terminal : {false, true}) {
        QString text;
        QTextStream err(&text);
        ProgressReport report(err, terminal, [] { return qint64(0); });
        report.update("Retrieving", 0, 0);
        err.flush();
        EXPECT_FALSE(text.contains('%')) << text.toStdString();
        EXPECT_TRUE(text.contains("Retrieving: 0 received")) << text.toStdString();
        for (int done = 1; done <= 12; ++done)
            report.update("Retrieving", done, 0);
        report.endLine();
        err.flush();
        EXPECT_FALSE(text.contains('%')) << text.toStdString();
        EXPECT_TRUE(text.contains(terminal ? "Retrieving: 12 received" : "Retrieving: 10 received"))
            << text.toStdString();
    }
}

TEST(ProgressReport, RedrawsOneLinePerStageOnATerminal) {
    QString text;
    QTextStream err(&text);
    ProgressReport report(err, true, [] { return qint64(0); });
    report.update("Erasing", 0, 1);
    report.update("Erasing", 1, 1);
    err.flush();
    EXPECT_TRUE(text.endsWith('\n')) << "a finished stage ends its line";
    report.update("Programming", 0, 495);
    report.update("Programming", 10, 495);
    report.endLine(); // a message follows on a line of its own
    err.flush();

    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_EQ(lines[0].count('\r'), 2);
    EXPECT_TRUE(lines[0].contains("Erasing [####################] 1/1"));
    EXPECT_EQ(lines[1].count('\r'), 2);
    EXPECT_TRUE(lines[1].contains(" 10/495"));
    EXPECT_TRUE(lines[2].isEmpty());
}

// A flash reports every packet, hundreds a second: the terminal gets at most ten lines a second,
// and each stage still ends with its last count.
TEST(ProgressReport, RedrawsATerminalLineAtMostTenTimesASecond) {
    QString text;
    QTextStream err(&text);
    qint64 now = 0;
    ProgressReport report(err, true, [&now] { return now; });
    for (int done = 0; done <= 990; ++done, now += 1)
        report.update("Programming", done, 990, 64);
    for (int done = 0; done <= 50; ++done, now += 1)
        report.update("Verifying", done, 50, 64);
    err.flush();

    const QStringList lines = text.split('\n');
    ASSERT_EQ(lines.size(), 3) << text.toStdString();
    EXPECT_LE(lines[0].count('\r'), 11) << "one second of programming";
    EXPECT_TRUE(lines[0].split('\r').constLast().contains(" 990/990")) << lines[0].toStdString();
    EXPECT_LE(lines[1].count('\r'), 2);
    EXPECT_TRUE(lines[1].split('\r').constLast().contains(" 50/50")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].isEmpty());
}

} // namespace
