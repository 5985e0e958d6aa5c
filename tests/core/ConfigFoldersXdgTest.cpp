/*
 * Checks that the user folder is $XDG_CONFIG_HOME/<name>, that XDG_CONFIG_DIRS is split on ':'
 * into one folder per entry in order, and that /etc/xdg/<name> is used without it. Each call sees
 * variables set just before, so the folders are read when asked for. Name and variables are
 * restored before the expectations run.
 */
#include "platform/ConfigFolders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

namespace {

// The program's own folders follow the XDG base directories, read when asked for.
TEST(ConfigFolders, FollowTheXdgBaseDirectories) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString name = QCoreApplication::applicationName();
    const QByteArray home = qgetenv("XDG_CONFIG_HOME");
    const QByteArray dirs = qgetenv("XDG_CONFIG_DIRS");
    QCoreApplication::setApplicationName("VorelDesk");
    qputenv("XDG_CONFIG_HOME", root.filePath("home").toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS",
            (root.filePath("site") + ":" + root.filePath("vendor")).toLocal8Bit());
    const QString user = platform::userConfigFolder();
    const QStringList system = platform::systemConfigFolders();
    qunsetenv("XDG_CONFIG_DIRS");
    const QStringList defaultSystem = platform::systemConfigFolders();
    QCoreApplication::setApplicationName(name);
    // A null saved value is unset again, not set to an empty string.
    home.isNull() ? qunsetenv("XDG_CONFIG_HOME") : qputenv("XDG_CONFIG_HOME", home);
    if (!dirs.isNull()) qputenv("XDG_CONFIG_DIRS", dirs);

    EXPECT_EQ(user, root.filePath("home/VorelDesk"));
    EXPECT_EQ(system,
              (QStringList{root.filePath("site/VorelDesk"), root.filePath("vendor/VorelDesk")}));
    EXPECT_EQ(defaultSystem, QStringList{"/etc/xdg/VorelDesk"});
}

} // namespace
