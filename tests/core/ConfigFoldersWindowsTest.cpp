/*
 * Checks that the user folder ends in AppData/Roaming/<application name> and that the system
 * folders are %PROGRAMDATA%/<name>, or none when PROGRAMDATA is unset; name and variable are
 * restored before any expectation runs.
 */
#include "platform/ConfigFolders.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

namespace {

// A user's settings roam with the user (%APPDATA%); every user's are in %PROGRAMDATA%.
TEST(ConfigFolders, FollowTheWindowsKnownFolders) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString name = QCoreApplication::applicationName();
    const QByteArray programData = qgetenv("PROGRAMDATA");
    QCoreApplication::setApplicationName("VorelDesk");
    qputenv("PROGRAMDATA", QDir::toNativeSeparators(root.path()).toLocal8Bit());
    const QString user = platform::userConfigFolder();
    const QStringList system = platform::systemConfigFolders();
    qunsetenv("PROGRAMDATA");
    const QStringList withoutProgramData = platform::systemConfigFolders();
    QCoreApplication::setApplicationName(name);
    // A null saved value means it was unset, so it is left unset.
    if (!programData.isNull()) qputenv("PROGRAMDATA", programData);

    EXPECT_TRUE(user.endsWith("/AppData/Roaming/VorelDesk")) << user.toStdString();
    EXPECT_EQ(system, QStringList{root.filePath("VorelDesk")});
    EXPECT_EQ(withoutProgramData, QStringList{});
}

} // namespace
