#include "tests/HangWatch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QProcessEnvironment>

namespace {

// Wine hands no QT_* variable to a Windows program; the build's Wine runner sends them as
// VORELDESK_WINE_QT_* instead. Elsewhere none is set and nothing changes.
void takeQtSettingsPassedThroughWine() {
    const QByteArray prefix = "VORELDESK_WINE_";
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String(prefix)))
            qputenv(name.mid(prefix.size()).toLatin1(), environment.value(name).toLocal8Bit());
    }
}

// A platform that reads its fonts from a folder (the offscreen one on Windows) knows no Arial,
// Courier New or its own default "Sans Serif" unless the folder has them: Liberation's metric
// twins stand in, as fontconfig has them stand in on Linux.
void substituteMissingFontsFromAFolder() {
    if (!qEnvironmentVariableIsSet("QT_QPA_FONTDIR")) return;
    QFont::insertSubstitution("Arial", "Liberation Sans");
    QFont::insertSubstitution("Sans Serif", "Liberation Sans");
    QFont::insertSubstitution("Courier New", "Liberation Mono");
}

} // namespace

int main(int argc, char** argv) {
    takeQtSettingsPassedThroughWine();
    // gtest_discover_tests runs the binary to list its tests, before CTest's environment applies.
    // An offscreen platform with options (a screen configuration) is kept.
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen:")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    HangWatch hangWatch(HangWatch::limitFromEnvironment());
    int result = 0;
    {
        QApplication app(argc, argv);
        substituteMissingFontsFromAFolder();
        ::testing::InitGoogleTest(&argc, argv);
        ::testing::UnitTest::GetInstance()->listeners().Append(hangWatch.listener());
        result = RUN_ALL_TESTS();
        hangWatch.ending();
    } // the application and what hangs on it end while the watch still watches
    return result;
}
