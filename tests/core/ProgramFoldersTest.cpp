#include "core/ProgramFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

void touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

// The shipped files are beside the program in the build tree and in share/voreldesk once
// installed; a page beside the program wins over an installed one.
TEST(ProgramFolders, FindsTheShippedFilesBesideTheProgramOrWhereTheyAreInstalled) {
    const struct {
        const char* what;
        std::vector<const char*> files; // below the prefix
        const char* expected;           // data folder below the prefix
    } cases[] = {
        {"build tree", {"bin/Help.html"}, "bin"},
        {"installed", {"share/voreldesk/Help.html"}, "share/voreldesk"},
        {"both", {"bin/Help.html", "share/voreldesk/Help.html"}, "bin"},
        {"neither", {"share/other/Help.html"}, "bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir prefix;
        ASSERT_TRUE(prefix.isValid());
        ASSERT_TRUE(QDir(prefix.path()).mkpath("bin"));
        for (const char* file : c.files)
            touch(prefix.filePath(file));
        EXPECT_EQ(program_folders::dataFolder(prefix.filePath("bin")),
                  QDir(prefix.filePath(c.expected)).absolutePath());
    }
}

TEST(ProgramFolders, SettingsStayBesideAWritableProgramAndMoveToTheConfigFolderOtherwise) {
    QStandardPaths::setTestModeEnabled(true);
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir(config).removeRecursively();

    QTemporaryDir writable;
    ASSERT_TRUE(writable.isValid());
    EXPECT_EQ(program_folders::settingsFolder(writable.path()), writable.path());
    EXPECT_EQ(
        QDir(writable.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList())
        << "the probe leaves nothing behind";

    // /proc takes no new files, not even from root; a missing folder takes none either.
    for (const QString& unwritable : {QStringLiteral("/proc"), writable.filePath("missing")}) {
        SCOPED_TRACE(unwritable.toStdString());
        EXPECT_FALSE(program_folders::canCreateFilesIn(unwritable));
        EXPECT_EQ(program_folders::settingsFolder(unwritable), config);
        EXPECT_TRUE(QFileInfo(config).isDir());
    }
    QStandardPaths::setTestModeEnabled(false);
}

} // namespace
