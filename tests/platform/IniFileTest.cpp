#include "platform/IniFile.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using platform::IniFile;

namespace {

class IniFileTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString write(const QString& name, const QByteArray& text) {
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }

    static QByteArray read(const QString& path) {
        // As text: INI files have the system's line ends (CRLF on Windows).
        QFile file(path);
        return file.open(QIODevice::ReadOnly | QIODevice::Text) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
};

TEST_F(IniFileTest, MatchesSectionAndKeyWithoutRegardToCase) {
    IniFile ini(write("Settings.INI", "[Setup]\nVendor ID=1240\nVorel Controller 1 PID=60\n"));

    EXPECT_TRUE(ini.readable());
    EXPECT_EQ(ini.ReadString("SETUP", "vendor id", "x"), "1240");
    EXPECT_EQ(ini.ReadString("setup", "VOREL CONTROLLER 1 PID", "x"), "60");
    EXPECT_TRUE(ini.KeyExists("sEtUp", "VENDOR ID"));
    EXPECT_FALSE(ini.KeyExists("Setup", "Vendor"));
    EXPECT_EQ(ini.ReadString("Setup", "HEX File Dir", "default"), "default");
    EXPECT_EQ(ini.ReadString("Other", "Vendor ID", "default"), "default");
}

TEST_F(IniFileTest, SaveKeepsCommentsAndNamesAsWrittenInKeyEqualsValueLines) {
    const QString path = write("Settings.INI", "; written by the service bench\n"
                                               "[Setup]\n"
                                               "; the board's vendor\n"
                                               "Vendor ID=1240\n"
                                               "Vorel Controller 1 PID=60\n");
    IniFile ini(path);
    ini.WriteString("SETUP", "vorel controller 1 pid", "61");
    ini.WriteString("setup", "HEX File Dir", "/home/jürgen/hex files");
    ini.WriteString("FX-Assigned", "VD000001", "1");

    ASSERT_TRUE(ini.save());

    // SimpleIni spaces sections and comments with blank lines of its own; the lines that
    // carry something stay as they were, in their order.
    EXPECT_EQ(QString::fromUtf8(read(path)).split('\n', Qt::SkipEmptyParts),
              QStringList({"; written by the service bench", "[Setup]", "; the board's vendor",
                           "Vendor ID=1240", "Vorel Controller 1 PID=61",
                           "HEX File Dir=/home/jürgen/hex files", "[FX-Assigned]", "VD000001=1"}));
    IniFile reread(path);
    EXPECT_EQ(reread.ReadString("Setup", "HEX File Dir", ""), "/home/jürgen/hex files");
}

TEST_F(IniFileTest, MissingFileReadsAsEmptyAndSaveCreatesIt) {
    const QString path = dir.filePath("SerialNumberList.INI");
    IniFile ini(path);

    EXPECT_TRUE(ini.readable());
    EXPECT_EQ(ini.ReadString("Fennix", "1", "none"), "none");
    EXPECT_FALSE(ini.KeyExists("Fennix", "1"));

    ini.WriteString("Fennix", "1", "VD000001");
    ASSERT_TRUE(ini.save());
    EXPECT_EQ(IniFile(path).ReadString("fennix", "1", ""), "VD000001");
}

TEST_F(IniFileTest, UnreadableFileReadsAsEmptyAndIsNeverReplaced) {
    // A folder where the file should be: even root cannot read it as a file.
    const QString path = dir.filePath("Settings.INI");
    ASSERT_TRUE(QDir(dir.path()).mkdir("Settings.INI"));
    IniFile ini(path);

    EXPECT_FALSE(ini.readable());
    EXPECT_EQ(ini.ReadString("Setup", "Vendor ID", "default"), "default");
    ini.WriteString("Setup", "Vendor ID", "1240");
    EXPECT_FALSE(ini.save());
    EXPECT_TRUE(QFileInfo(path).isDir());
}

TEST_F(IniFileTest, SaveThatCannotWriteFailsAndLeavesTheOldFile) {
    // Root may write anywhere, so make the write impossible otherwise: a folder that is a plain
    // file, and a name so long that no temporary file can be made beside it.
    write("plain", "not a folder");
    const QString longName = QString(251, 'n') + ".INI";
    const QByteArray old = "[Setup]\nVendor ID=1240\n";
    const QString unwritable[] = {dir.filePath("plain/Settings.INI"), write(longName, old)};

    for (const QString& path : unwritable) {
        SCOPED_TRACE(path.toStdString());
        IniFile ini(path);
        ini.WriteString("Setup", "Vendor ID", "9999");
        EXPECT_FALSE(ini.save());
    }
    EXPECT_EQ(read(dir.filePath(longName)), old);
    EXPECT_EQ(read(dir.filePath("plain")), "not a folder");
}

} // namespace
