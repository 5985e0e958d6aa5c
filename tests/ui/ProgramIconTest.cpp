#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>

namespace {

// The windows and the desktop entry show the same picture: the icon built into the program is
// the file that is installed for the desktop menu.
TEST(ProgramIcon, BuiltInIconIsTheDesktopEntrysPicture) {
    const QImage builtIn(":/voreldesk.png");
    const QImage desktop(DESKTOP_ICON);
    ASSERT_FALSE(builtIn.isNull());
    ASSERT_FALSE(desktop.isNull());
    EXPECT_EQ(builtIn.convertToFormat(QImage::Format_ARGB32),
              desktop.convertToFormat(QImage::Format_ARGB32));
    // Desktop menus ask for sizes up to 256 pixels.
    EXPECT_EQ(builtIn.size(), QSize(256, 256));
    EXPECT_FALSE(QIcon(":/voreldesk.png").availableSizes().isEmpty());
}

} // namespace
