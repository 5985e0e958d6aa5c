#include "cli/ProgressReport.h"

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

namespace {

TEST(ProgressBarLine, ShowsCountRateAndTimeLeft) {
    struct Case {
        int done;
        int total;
        qint64 elapsedMs;
        const char* line;
    };
    const Case cases[] = {
        // Nothing done yet: no rate to tell.
        {0, 495, 0, "Programming [....................]   0/495  --/s  -:-- left"},
        {99, 495, 1000, "Programming [####................]  99/495  99/s  0:04 left"},
        {247, 495, 500, "Programming [#########...........] 247/495  494/s  0:01 left"},
        {495, 495, 990, "Programming [####################] 495/495  500/s  0:00 left"},
        // A slow stage: minutes and seconds.
        {1, 60, 2000, "Programming [....................]  1/60  1/s  1:58 left"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressBarLine("Programming", c.done, c.total, c.elapsedMs).toStdString(),
                  c.line)
            << c.done << " of " << c.total;
}

TEST(ProgressReport, WritesALineAtEveryTenthWhenNotOnATerminal) {
    QString text;
    QTextStream err(&text);
    ProgressReport report(err, false);
    for (int done = 0; done <= 20; ++done)
        report.update("Storing", done, 20);
    report.endLine(); // nothing is being drawn: no empty line
    err.flush();
    EXPECT_EQ(text, "Storing 0%\nStoring 10%\nStoring 20%\nStoring 30%\nStoring 40%\nStoring "
                    "50%\nStoring 60%\nStoring 70%\nStoring 80%\nStoring 90%\nStoring 100%\n");
}

TEST(ProgressReport, CountsWithoutPercentWhenTheTotalIsUnknown) {
    for (const bool terminal : {false, true}) {
        QString text;
        QTextStream err(&text);
        ProgressReport report(err, terminal);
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
    ProgressReport report(err, true);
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

} // namespace
