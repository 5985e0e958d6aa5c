#include "core/ProgramFolders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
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

// Tried, not read from the permission bits, so that it holds for root too: /proc takes no new
// files from anybody, and a folder that does not exist takes none either.
TEST(ProgramFolders, AFileCanBeWrittenOnlyWhereItsFolderTakesNewFiles) {
    QTemporaryDir writable;
    ASSERT_TRUE(writable.isValid());
    touch(writable.filePath("settings.ini"));
    EXPECT_TRUE(program_folders::canReplaceFile(writable.filePath("settings.ini")));
    EXPECT_TRUE(program_folders::canReplaceFile(writable.filePath("new.ini")));
    EXPECT_EQ(
        QDir(writable.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList{"settings.ini"})
        << "the probe leaves nothing behind";

    for (const QString& unwritable :
         {QStringLiteral("/proc/settings.ini"), writable.filePath("missing/settings.ini"),
          writable.filePath("settings.ini/below-a-file.ini")}) {
        SCOPED_TRACE(unwritable.toStdString());
        EXPECT_FALSE(program_folders::canReplaceFile(unwritable));
    }
    ASSERT_TRUE(QDir(writable.path()).mkdir("folder.ini"));
    EXPECT_FALSE(program_folders::canReplaceFile(writable.filePath("folder.ini")));
}

} // namespace
