/*
 * Pins down the per-system strings the program shows and the help-page filter that keeps only one
 * system's marked passages. Each expectation runs explicitly for both Linux and Windows rather
 * than only for the host, so a build on either system checks both.
 */
#include "core/SystemConventions.h"

#include <gtest/gtest.h>

#include <QOperatingSystemVersion>

namespace {

using system_conventions::System;

TEST(SystemConventions, EachSystemHasItsOwn) {
    struct Case {
        System system;
        const char* quitCaption;
        const char* quitShortcut;
        const char* hexFilter;
        const char* deviceExample;
    };
    const Case cases[] = {
        {System::Linux, "&Quit", "Ctrl+Q", "HEX Files (*.HEX *.hex)", "/dev/hidraw"},
        {System::Windows, "E&xit", "Alt+F4", "HEX Files (*.hex)", "\\\\?\\hid#"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(system_conventions::quitCaption(c.system), c.quitCaption);
        EXPECT_EQ(system_conventions::quitShortcut(c.system), c.quitShortcut);
        EXPECT_EQ(system_conventions::hexFileFilter(c.system), c.hexFilter);
        // Checked with contains rather than equality, so the hint may wrap the example in more
        // text; on failure the whole hint is printed.
        EXPECT_TRUE(system_conventions::devicePathHint(c.system).contains(c.deviceExample))
            << system_conventions::devicePathHint(c.system).toStdString();
    }
    // Compares two booleans, so it holds on any host: current() must report Windows exactly when
    // Qt detects Windows.
    EXPECT_EQ(system_conventions::current() == System::Windows,
              QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows);
}

// Passages for one system go, the rest stays as it is, across lines and inside a sentence.
TEST(SystemConventions, HelpPageKeepsOnlyThisSystemsPassages) {
    // Markers sit mid-sentence in the first paragraph, and the second Linux block spreads its
    // content and even its closing marker over several lines, so the filter must match across line
    // breaks.
    const QString page =
        "<p>Settings in\n"
        "<!-- linux --><code>~/.config/VorelDesk/</code><!-- /linux -->\n"
        "<!-- windows --><code>%APPDATA%\\VorelDesk\\</code><!-- /windows -->.</p>\n"
        "<!-- linux -->\n<tr><td>udev</td></tr>\n<!-- /linux\n-->\n"
        "<p>For both.</p>";
    const QString onLinux = system_conventions::helpPageFor(page, System::Linux);
    const QString onWindows = system_conventions::helpPageFor(page, System::Windows);
    EXPECT_TRUE(onLinux.contains("~/.config/VorelDesk/"));
    EXPECT_TRUE(onLinux.contains("udev"));
    EXPECT_FALSE(onLinux.contains("%APPDATA%"));
    EXPECT_TRUE(onWindows.contains("%APPDATA%\\VorelDesk\\"));
    EXPECT_FALSE(onWindows.contains("~/.config"));
    EXPECT_FALSE(onWindows.contains("udev"));
    // Text outside any marker must reach both results unchanged, at the very start and at the very
    // end.
    for (const QString& shown : {onLinux, onWindows}) {
        EXPECT_TRUE(shown.startsWith("<p>Settings in\n"));
        EXPECT_TRUE(shown.endsWith("<p>For both.</p>"));
    }
}

} // namespace
