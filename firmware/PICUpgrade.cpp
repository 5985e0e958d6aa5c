#include "firmware/PICUpgrade.h"

#include "ui/WindowFont.h"

namespace {
constexpr const char* UpgradeCaption = "Firmware Upgrade";
constexpr int FontPixelSize = 13;
} // namespace

TformPICUpgrade::TformPICUpgrade(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("TformPICUpgrade");
    setWindowTitle(UpgradeCaption);
    setFont(boldFont("Arial", QFont::SansSerif, FontPixelSize));
    resize(ClientWidth, ClientHeight);
}
