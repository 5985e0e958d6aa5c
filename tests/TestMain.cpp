#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    // gtest_discover_tests runs the binary to list its tests, before CTest's environment applies.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
