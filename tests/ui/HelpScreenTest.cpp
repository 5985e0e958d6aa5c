/*
 * Tests the help window against a scratch program folder. The fixture creates one help window on a
 * temporary folder, writes Help.html and related files into it, and checks what the window's text
 * browser shows after showHelp. The tests cover when the page is read again, how Escape closes the
 * window, how a missing page is handled, which links are followed and how the logo is scaled. The
 * last test loads the shipped page into a full main-window rig and checks that the page quotes the
 * program's own texts.
 */
#include "help/HelpScreen.h"

#include "tests/TestSupport.h"
#include "tests/ui/MainWindowRig.h"
#include "ui/ProgramKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>

#include <string>

namespace {

// An ASSERT here returns from this helper only, so the calling test goes on after a failed write.
void writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

class HelpScreenTest : public ::testing::Test {
protected:
    // Every test writes into programDir, so nothing can run without a usable scratch folder.
    void SetUp() override { ASSERT_TRUE(programDir.isValid()); }

    QString pagePath() const { return programDir.filePath("Help.html"); }
    QTextBrowser* browser() { return help.findChild<QTextBrowser*>("WebBrowser1"); }
    std::string shownText() { return browser()->toPlainText().trimmed().toStdString(); }
    void clickClose() {
        QTest::mouseClick(help.findChild<QToolButton*>("sbtnClose"), Qt::LeftButton);
    }

    QTemporaryDir programDir;
    // This is declared after programDir, so the folder exists before the help window is built with
    // its path.
    TformHelp help{nullptr, programDir.path()};
};

TEST_F(HelpScreenTest, LoadsThePageOncePerOpeningSoAnEditShowsNextTime) {
    writeFile(pagePath(), "<p>first edition</p>");
    // Each page load emits sourceChanged, so the spy's count is the number of times the page was
    // read.
    QSignalSpy loads(browser(), &QTextBrowser::sourceChanged);

    help.showHelp();
    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(shownText(), "first edition");
    EXPECT_EQ(browser()->source(), QUrl::fromLocalFile(pagePath()));

    // Asked for again while open: brought to the front, the page is not read again.
    writeFile(pagePath(), "<p>second edition</p>");
    help.showHelp();
    EXPECT_EQ(loads.count(), 1);
    EXPECT_EQ(shownText(), "first edition");

    // Only closing the window lets the next showHelp read the edited file.
    clickClose();
    EXPECT_FALSE(help.isVisible());

    help.showHelp();
    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(loads.count(), 2);
    EXPECT_EQ(shownText(), "second edition");
}

TEST_F(HelpScreenTest, EscapeClosesTheWindowWhereverTheFocusIs) {
    writeFile(pagePath(), "<p>page</p>");
    const struct {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool closes;
    } cases[] = {
        {"Escape", Qt::Key_Escape, Qt::NoModifier, true},
        {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, false},
        {"a letter", Qt::Key_A, Qt::NoModifier, false},
    };
    // Each key is tried on the window and on its browser, so the outcome cannot depend on focus.
    // The window is shown again before each try because a closing case leaves it hidden.
    for (const auto& c : cases) {
        for (QWidget* target : {static_cast<QWidget*>(&help), static_cast<QWidget*>(browser())}) {
            SCOPED_TRACE(std::string(c.what) + " to " + target->objectName().toStdString());
            help.showHelp();
            ASSERT_TRUE(help.isVisible());
            QTest::keyClick(target, c.key, c.modifiers);
            EXPECT_EQ(help.isVisible(), !c.closes);
        }
    }
}

TEST_F(HelpScreenTest, FindsThePageBesideTheProgramWhateverTheCurrentFolder) {
    writeFile(pagePath(), "<p>beside the program</p>");
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    writeFile(elsewhere.filePath("Help.html"), "<p>in the current folder</p>");

    const QString previous = QDir::currentPath();
    // The current folder is changed only around showHelp and restored before the expectation, so a
    // failing check never leaves the process in the other folder.
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    help.showHelp();
    QDir::setCurrent(previous);

    EXPECT_EQ(shownText(), "beside the program");
}

TEST_F(HelpScreenTest, MissingPageLeavesAnEmptyViewAndNoMessage) {
    writeFile(pagePath(), "<p>about to go</p>");
    help.showHelp();
    clickClose();
    QFile::remove(pagePath());

    // The window still opens although Help.html is gone.
    help.showHelp();

    EXPECT_TRUE(help.isVisible());
    EXPECT_EQ(shownText(), "");
    // The missing page must give no modal widget and no top-level message box.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<QMessageBox*>(widget), nullptr);
}

TEST_F(HelpScreenTest, FollowsLinksToShippedPagesOnly) {
    writeFile(pagePath(), "<p>main page</p><p><a name=\"keys\">Keys</a></p>");
    writeFile(programDir.filePath("Other.html"), "<p>second page</p>");
    help.showHelp();

    struct Case {
        const char* link;
        QUrl expectedSource;
        const char* expectedText;
    };
    const QUrl page = QUrl::fromLocalFile(pagePath());
    // External and mail links must leave the page unchanged, a fragment must stay on the page with
    // the anchor appended, and a relative name must resolve to the file beside Help.html.
    const Case cases[] = {
        {"https://example.com/", page, "main page\nKeys"},
        {"mailto:service@example.com", page, "main page\nKeys"},
        {"#keys", QUrl(page.toString() + "#keys"), "main page\nKeys"},
        {"Other.html", QUrl::fromLocalFile(programDir.filePath("Other.html")), "second page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        // Every case starts from the main page, so no case depends on where the previous one left
        // the browser.
        browser()->setSource(page);
        // Emitting the signal directly runs the help window's link handling just as a click would.
        emit browser()->anchorClicked(QUrl(c.link));
        EXPECT_EQ(browser()->source(), c.expectedSource);
        EXPECT_EQ(shownText(), c.expectedText);
    }
}

TEST_F(HelpScreenTest, LogoIsScaledIntoItsBoxKeepingProportions) {
    QImage logo(530, 66, QImage::Format_ARGB32);
    logo.fill(Qt::blue);
    // The logo is written before this second window is built, so its constructor can pick it up.
    ASSERT_TRUE(logo.save(programDir.filePath("VorelLogo.png")));

    TformHelp withLogo(nullptr, programDir.path());

    const QLabel* imageLogo = withLogo.findChild<QLabel*>("imageLogo");
    // The expected size keeps the picture's proportions: 530/66 is about 8.03 and 225/28 is about
    // 8.04.
    EXPECT_EQ(imageLogo->pixmap().size(), QSize(225, 28));
}

// The shipped help page says what the program shows: the lines Program and Verify answer
// without a good file, the store's progress texts, the Exit hint and the keys of every window.
TEST(ShippedHelpPage, SaysWhatTheProgramShows) {
    MainWindowRig rig;
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(RESOURCES_DIR "/Help.html"), rig.dir.filePath("Help.html")));
    // The help window must be built on rig.dir, where the shipped page was just copied.
    rig.createWindows();
    // A connected board lets the store below run to its end.
    ASSERT_TRUE(rig.waitForConnection());
    rig.help->showHelp();
    const QString page =
        rig.help->findChild<QTextBrowser*>("WebBrowser1")->toPlainText().simplified();
    ASSERT_FALSE(page.isEmpty());
    QStringList said;

    // Program and Verify without a file.
    FirmwareUpgrade& upgrade = rig.window->core().upgrade;
    upgrade.programCommand();
    upgrade.verifyCommand();
    // These are the console lines that Program and Verify write when no hex file is loaded.
    said << upgrade.memoUpgradeConsole.lines();
    said
        << QStringLiteral("Click %1").arg(rig.upgrade->findChild<QWidget*>("tbtnClose")->toolTip());

    // The store's progress, as the window shows it; the numbers are k and n on the page.
    QStringList progress;
    QObject::connect(&rig.window->core().scriptTransfer, &ScriptTransfer::progress,
                     [&](const QString&, int, int) {
                         // The counts are replaced with k and n, as the page writes them. Each
                         // distinct label is kept once, so "value 1 of 3", "value 2 of 3" and so
                         // on collapse into one line.
                         const QString text =
                             rig.script->findChild<QProgressDialog*>()->labelText().replace(
                                 QRegularExpression("value \\d+ of \\d+"), "value k of n");
                         if (!progress.contains(text)) progress << text;
                     });
    rig.script->findChild<QAction*>("scmenuStoreScript")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return !rig.window->core().scriptTransfer.isRunning(); }));
    EXPECT_EQ(progress,
              (QStringList{"Storing script: value k of n", "Checking script: value k of n"}));
    said << progress;

    said << QKeySequence(program_keys::HelpKey).toString() + " Opens this help"
         << program_keys::quitKey().toString() + " Quits";
    for (const QString& text : said)
        EXPECT_TRUE(page.contains(text)) << text.toStdString();
    // The page must contain a table of keys headed "In every window".
    EXPECT_TRUE(page.contains("In every window")) << "the keys' table";
    EXPECT_FALSE(page.contains("greyed out")) << "the hand controls are always usable";
}

} // namespace
