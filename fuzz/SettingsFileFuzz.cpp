// The settings file "VorelController1.INI": any bytes as the file the program starts with.
// Start-up either runs every creation step or stops at one error shown in a box; the command
// window unlocks only on the exact unlock value; the log files stay in the current folder;
// and writing a key back ("HEX File Dir") keeps every other setting as it was.

#include "app/AppCore.h"
#include "core/Prompts.h"
#include "core/Settings.h"
#include "fuzz/FuzzInput.h"
#include "platform/HidController.h"
#include "platform/IniFile.h"
#include "tests/FakeHidBackend.h"
#include "tests/HeadlessPrompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Points at the static folder made in LLVMFuzzerInitialize, so it stays null until that runs and
// lives for the whole run.
QTemporaryDir* programDir = nullptr;

// Counts every box shown, so checkStartUp can require exactly one box on a failed start-up and
// none on a good one.
class CountingPrompts : public HeadlessPrompts {
public:
    int boxes = 0;

protected:
    void message(Kind, const QString&) override { ++boxes; }
};

// The settings compared before and after the write-back; the loop skips HexFileDirKey, the one key
// written.
const char* const SetupKeys[] = {settings::DebugWindowKey, settings::VendorIdKey,
                                 settings::HexFileDirKey, "Vorel Controller 1 PID",
                                 "Vorel Controller 2 PID"};

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_CHECK(file.write(bytes) == bytes.size());
}

// Start-up runs over a fake HID backend, with the temporary folder as the program's folder.
void checkStartUp(const QString& settingsPath) {
    CountingPrompts prompts;
    platform::HidController controller(std::make_unique<FakeHidBackend>());
    AppCore::Options options;
    options.programDir = programDir->path();
    AppCore core(options, controller, prompts);
    const bool created = core.create();
    FUZZ_CHECK(prompts.boxes == (created ? 0 : 1));
    if (!created) return;

    const platform::IniFile settings(settingsPath);
    const QString debugWindow = settings.ReadString(settings::Section, settings::DebugWindowKey,
                                                    settings::DebugWindowDefault);
    // A missing key reads as DebugWindowDefault, so the window unlocks only if the file holds the
    // unlock value exactly.
    FUZZ_CHECK(core.DebugWindowAvailable == (debugWindow == debugWindowUnlockValue()));
    // With no '/' in pidText, the log names cannot reach outside the current folder set in
    // LLVMFuzzerInitialize.
    FUZZ_CHECK(!core.pidText.contains(QLatin1Char('/')));
    FUZZ_CHECK(QFile::exists(LogFiles::logFileName(core.pidText)));
    FUZZ_CHECK(QFile::exists(LogFiles::dataFileName(core.pidText)));
    core.close();
    // Removing the logs makes the next input's existence checks see only the files that input's
    // start-up made.
    QFile::remove(LogFiles::logFileName(core.pidText));
    QFile::remove(LogFiles::dataFileName(core.pidText));
}

void checkWriteBack(const QString& settingsPath) {
    platform::IniFile before(settingsPath);
    // An unreadable file leaves nothing to compare against, so the write-back check is skipped.
    if (!before.readable()) return;
    const QString hexDir = QStringLiteral("/home/bench/hex files");
    platform::IniFile written(settingsPath);
    written.WriteString(settings::Section, settings::HexFileDirKey, hexDir);
    FUZZ_CHECK(written.save());

    const platform::IniFile after(settingsPath);
    FUZZ_CHECK(after.readable());
    FUZZ_CHECK(after.ReadString(settings::Section, settings::HexFileDirKey, QString()) == hexDir);
    for (const char* key : SetupKeys) {
        if (QLatin1String(key) == QLatin1String(settings::HexFileDirKey)) continue;
        FUZZ_CHECK(after.ReadString(settings::Section, key, QStringLiteral("<none>")) ==
                   before.ReadString(settings::Section, key, QStringLiteral("<none>")));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_NO_GLIB", "1");
    static QCoreApplication app(*argc, *argv);
    static QTemporaryDir dir(fuzzScratchBase() + QStringLiteral("/voreldesk-fuzz-XXXXXX"));
    programDir = &dir;
    // Relative log file names from start-up land in the temporary folder.
    QDir::setCurrent(dir.path());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const QString settingsPath =
        QDir(programDir->path()).filePath(QString::fromLatin1(settings::FileName));
    // Each input replaces the whole settings file, so no state carries over from the previous
    // input.
    writeFile(settingsPath, input.rest());
    checkStartUp(settingsPath);
    checkWriteBack(settingsPath);
    return 0;
}
