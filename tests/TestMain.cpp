#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // gtest_discover_tests runs the binary to list its tests, before CTest's environment applies.
    // An offscreen platform with options (a screen configuration) is kept.
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen:")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
