/*
 * Tests how the program finds its settings file among four candidate locations, where it stores a
 * changed value, and how start-up uses those settings and the serial number database. The
 * `Settings` fixture builds a `SettingsFiles` from a program folder, a user folder and two system
 * folders, all inside one temporary folder. Its write check refuses the files a test declares
 * read-only and otherwise asks `program_folders::canReplaceFile`. `SettingsAtStart` builds on
 * `CoreFixture`, points the user and system folders into its own temporary folder, writes settings
 * there and calls `start()`. It then checks the board list, `HexFileDir` and the path of the
 * serial number database.
 */
#include "tests/core/CoreFixture.h"

#include "core/Settings.h"
#include "platform/ConfigFolders.h"
#include "platform/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <map>

namespace {

// The settings file looked for beside the program ("program"), in the user's folder ("user")
// and in two system folders ("system1", "system2"), all below one scratch folder.
class Settings : public ::testing::Test {
protected:
    // Every helper builds its paths below `root`, so nothing can run if the temporary folder was
    // not made.
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString folder(const QString& name) const { return root.filePath(name); }
    QString settingsIn(const QString& name) const {
        // Every candidate file has the same name, so only the folder tells them apart.
        return QDir(folder(name)).absoluteFilePath("VorelController1.INI");
    }
    // The folder is made first because a case may name one that does not exist yet; opening with
    // WriteOnly replaces any earlier content.
    void write(const QString& name, const QByteArray& text) const {
        QDir().mkpath(folder(name));
        QFile file(settingsIn(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray bytesIn(const QString& name) const {
        // As text: INI files have the system's line ends (CRLF on Windows).
        QFile file(settingsIn(name));
        // A file that is missing or cannot be opened yields an empty array, so the comparison
        // fails instead of the test stopping.
        return file.open(QIODevice::ReadOnly | QIODevice::Text) ? file.readAll() : QByteArray();
    }
    // Files the test declares read-only: as root nothing else would be.
    SettingsFiles files(QStringList readOnly = {}) const {
        // The system folders are passed as a list in search order, after the program and user
        // folders.
        return SettingsFiles(
            {folder("program"), folder("user"), {folder("system1"), folder("system2")}},
            [this, readOnly](const QString& path) {
                // Paths are compared in full, so only the exact settings file of a named folder is
                // refused. That holds even where the file system would allow the write.
                for (const QString& name : readOnly)
                    if (path == settingsIn(name)) return false;
                return program_folders::canReplaceFile(path);
            });
    }

    // QTemporaryDir removes the folder and everything in it when the fixture is destroyed, so
    // every test starts with no settings files.
    QTemporaryDir root;
};

TEST_F(Settings, TheFirstFileFoundIsReadBesideTheProgramThenTheUsersThenTheSystems) {
    const struct {
        QStringList present;
        // An empty name means no file should be read: `readPath()` is then expected to be an empty
        // QString.
        const char* read; // empty: none
    } cases[] = {
        {{"program", "user", "system1", "system2"}, "program"},
        {{"user", "system1", "system2"}, "user"},
        {{"system1", "system2"}, "system1"},
        {{"system2"}, "system2"},
        {{"program", "system2"}, "program"},
        {{}, ""},
    };
    // All four files are removed before each case, so files from the previous case cannot decide
    // which one is read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.present.join(' ').toStdString());
        for (const char* name : {"program", "user", "system1", "system2"})
            QFile::remove(settingsIn(name));
        for (const QString& name : c.present)
            write(name, "[Setup]\n");
        // The case with nothing present expects an empty path.
        EXPECT_EQ(files().readPath(), *c.read ? settingsIn(c.read) : QString());
    }
    // The candidates are listed in search order whether or not they exist; at this point the last
    // case has left none on disk.
    EXPECT_EQ(files().candidates(), (QStringList{settingsIn("program"), settingsIn("user"),
                                                 settingsIn("system1"), settingsIn("system2")}));
}

// The program's file can be written, so the value is appended under its existing [Setup] and the
// other keys stay. No user copy is made.
TEST_F(Settings, AValueIsStoredInTheFileReadWhenItCanBeWritten) {
    write("program", "[Setup]\nVendor ID=4617\n");
    write("system1", "[Setup]\nVendor ID=1\n");
    ASSERT_TRUE(files().store("HEX File Dir", "/hex/"));
    EXPECT_EQ(bytesIn("program"), "[Setup]\nVendor ID=4617\nHEX File Dir=/hex/\n");
    EXPECT_FALSE(QFileInfo::exists(settingsIn("user")));
    // A fresh `SettingsFiles` reports the program's file as holding the stored values.
    EXPECT_EQ(files().storedValuesPath(), settingsIn("program"));
}

// Read from a file the user cannot write, the value goes into the user's copy, which starts as
// a copy of the file read: found before the system's file next time, it still configures the
// board; found after the program's file, it still gives the value back.
TEST_F(Settings, AValueTheFileReadCannotTakeGoesIntoTheUsersCopyOfIt) {
    const QByteArray systemSettings = "[Setup]\nVendor ID=4617\nVorel Controller 1 PID=54\n";
    // One pass makes the program's file read-only and one the first system file; in each pass only
    // that file exists.
    for (const char* readOnly : {"program", "system1"}) {
        SCOPED_TRACE(readOnly);
        // The whole user folder goes, so each pass starts without a user copy.
        QDir(folder("user")).removeRecursively();
        for (const char* name : {"program", "system1"})
            QFile::remove(settingsIn(name));
        write(readOnly, systemSettings);
        const SettingsFiles before = files({readOnly});
        // `storePath()` already names the user's file before anything has been stored.
        EXPECT_EQ(before.storePath(), settingsIn("user"));
        ASSERT_TRUE(before.store("HEX File Dir", "/hex/"));
        EXPECT_EQ(bytesIn(readOnly), systemSettings) << "the file read is left as it was";
        EXPECT_EQ(bytesIn("user"), systemSettings + "HEX File Dir=/hex/\n");

        // A new `SettingsFiles` is built so that it searches the disk again and finds the user
        // copy made by `store`.
        const SettingsFiles after = files({readOnly});
        EXPECT_EQ(after.storedValuesPath(), settingsIn("user"));
        // In the "program" pass the program's file is still read first; in the "system1" pass the
        // user copy comes before the system file. Both give PID 54, not the "0000" default.
        const platform::IniFile read(after.readPath());
        EXPECT_EQ(read.ReadString("Setup", "Vorel Controller 1 PID", "0000"), "54");
        // A second store replaces the line in the user copy instead of appending another one.
        ASSERT_TRUE(after.store("HEX File Dir", "/other/"));
        EXPECT_EQ(bytesIn("user"), systemSettings + "HEX File Dir=/other/\n");
    }
}

TEST_F(Settings, WithoutAnySettingsFileAValueStartsTheUsersCopy) {
    ASSERT_TRUE(files().store("HEX File Dir", "/hex/"));
    // With no file to copy, the user copy is created with only a [Setup] section and the new
    // value.
    EXPECT_EQ(bytesIn("user"), "[Setup]\nHEX File Dir=/hex/\n");
    EXPECT_FALSE(QFileInfo::exists(settingsIn("program")));
    // The new user copy is from then on the file that is read.
    EXPECT_EQ(files().readPath(), settingsIn("user"));
}

TEST_F(Settings, AUsersFolderThatCannotBeMadeStoresNothing) {
    write("program", "[Setup]\n");
    // `blocker` is a plain file, so the user folder named below it cannot be created.
    write("blocker", "");
    // The write check refuses every path, so the program's file cannot take the value either. No
    // system folders are given.
    const SettingsFiles blocked({folder("program"), settingsIn("blocker") + "/VorelDesk", {}},
                                [](const QString&) { return false; });
    EXPECT_FALSE(blocked.store("HEX File Dir", "/hex/"));
    EXPECT_EQ(bytesIn("program"), "[Setup]\n");
}

// ---- The program's start with its settings and its database

class SettingsAtStart : public CoreFixture {
protected:
    // The base set-up runs first; then the user and system folders used by the start-up search are
    // pointed into `config`.
    void SetUp() override {
        CoreFixture::SetUp();
        ASSERT_TRUE(config.isValid());
        userConfigDir = config.filePath("user");
        systemConfigDirs = {config.filePath("system")};
    }
    void writeIn(const QString& folder, const QByteArray& text) {
        QDir().mkpath(folder);
        QFile file(QDir(folder).filePath("VorelController1.INI"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    // A start without a configured board lists only the bootloader, so a second entry means the
    // settings added the board.
    bool boardConfigured() { return link().HIDDeviceList.count() == 2; }

    QTemporaryDir config;
};

TEST_F(SettingsAtStart, SettingsFromTheUsersOrTheSystemsFolderConfigureTheBoard) {
    // The system file is written first and stays when the user's file is added, so the second pass
    // reads the user's file.
    for (const QString& folder : {config.filePath("system"), config.filePath("user")}) {
        SCOPED_TRACE(folder.toStdString());
        writeIn(folder, "[Setup]\nVendor ID=4617\nVorel Controller 1 PID=54\n");
        start();
        EXPECT_TRUE(boardConfigured());
        EXPECT_EQ(core->pidText, "54");
    }
    // The user's file is found first; one beside the program before it.
    writeIn(config.filePath("user"), "[Setup]\nVorel Controller 1 PID=0000\n");
    // The user's file, found before the system's, now sets the PID to 0000, which adds no board.
    start();
    EXPECT_FALSE(boardConfigured());
    configureBoard();
    start();
    EXPECT_TRUE(boardConfigured());
}

TEST_F(SettingsAtStart, HexFileDirIsReadBackFromWhereItWasStored) {
    writeSettings("[Setup]\nHEX File Dir=/old/\n");
    writeIn(config.filePath("user"), "[Setup]\nHEX File Dir=/stored/\n");
    start();
    EXPECT_EQ(core->HexFileDir, "/old/") << "the file beside the program can be written";
    // From now on no path below the program's folder counts as writable. The value then comes from
    // the user's copy, as the second start shows.
    canWrite = [this](const QString& path) { return !path.startsWith(dir.path()); };
    start();
    EXPECT_EQ(core->HexFileDir, "/stored/");
}

// One database for everyone, wherever the settings come from: beside the program, or the file
// the settings name (a relative name from the settings file's folder).
TEST_F(SettingsAtStart, TheDatabaseIsBesideTheProgramOrWhereTheSettingsNameIt) {
    // Each case expects a fresh database, whose first number is MM090001.
    const QString shared = config.filePath("shared");
    QDir().mkpath(shared);
    const struct {
        const char* what;
        std::function<void()> settings;
        QString database;
    } cases[] = {
        {"no setting, settings of the user",
         [&] { writeIn(config.filePath("user"), "[Setup]\nVendor ID=4617\n"); },
         dir.filePath("SerialNumberList.INI")},
        {"an absolute name",
         [&] {
             writeIn(config.filePath("user"),
                     "[Setup]\nSerial Number Database=" + shared.toUtf8() + "/bench.INI\n");
         },
         config.filePath("shared/bench.INI")},
        {"a relative name",
         [&] {
             // The name is relative to the system settings file's folder: `config/system` plus
             // `../shared/sn.INI` gives `config/shared/sn.INI`.
             writeIn(config.filePath("system"),
                     "[Setup]\nSerial Number Database=../shared/sn.INI\n");
             // The user's file from the earlier case is removed so the system file is the one
             // read.
             QFile::remove(QDir(config.filePath("user")).filePath("VorelController1.INI"));
         },
         config.filePath("shared/sn.INI")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.settings();
        start();
        // Both sides are made absolute, because the relative setting can leave a ".." in the
        // stored path.
        EXPECT_EQ(QFileInfo(core->service.database().path()).absoluteFilePath(),
                  QFileInfo(c.database).absoluteFilePath());
        EXPECT_EQ(core->service.setSerialNumber(true, QString()).serialNumber, "MM090001");
        EXPECT_TRUE(QFileInfo::exists(c.database));
        // Removing the file keeps the next case from starting on a used database.
        QFile::remove(c.database);
    }
}

TEST_F(SettingsAtStart, ADatabaseThatCannotBeWrittenRefusesTheNumberAndNoOtherStandsIn) {
    const QString userSettings = QDir(config.filePath("user")).filePath("VorelController1.INI");
    const QString missing = config.filePath("no such folder/SerialNumberList.INI");
    // The named folder does not exist, so the database file cannot be created.
    writeIn(config.filePath("user"), "[Setup]\nSerial Number Database=" + missing.toUtf8() + "\n");
    start();
    const auto result = core->service.setSerialNumber(true, QString());
    EXPECT_TRUE(result.serialNumber.isEmpty());
    EXPECT_NE(result.sent, DeviceLink::CommandSent::Sent);
    // The error names the settings file that was read (the user's), as the place to name another
    // database.
    EXPECT_EQ(result.error, "Unable to write to " + QDir::toNativeSeparators(missing) +
                                ". Make it writable for everyone who assigns serial numbers, or "
                                "name another file with the setting \"Serial Number Database\" in "
                                "[Setup] of " +
                                userSettings + ". No serial number was used.");
    // No database is created beside the program or in the user's folder in place of the one named.
    for (const QString& other : {dir.filePath("SerialNumberList.INI"),
                                 QDir(config.filePath("user")).filePath("SerialNumberList.INI")})
        EXPECT_FALSE(QFileInfo::exists(other)) << other.toStdString();
}

} // namespace
