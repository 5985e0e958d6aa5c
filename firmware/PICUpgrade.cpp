#include "firmware/PICUpgrade.h"

#include <QFont>

namespace {
constexpr const char* UpgradeCaption = "Firmware Upgrade";
constexpr int FontPixelSize = 13;
} // namespace

TformPICUpgrade::TformPICUpgrade(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("TformPICUpgrade");
    setWindowTitle(UpgradeCaption);
    QFont font("Arial");
    font.setPixelSize(FontPixelSize);
    font.setBold(true);
    setFont(font);
    resize(ClientWidth, ClientHeight);
}
