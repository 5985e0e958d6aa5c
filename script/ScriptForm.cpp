#include "script/ScriptForm.h"

#include <QFont>

namespace {
constexpr const char* ScriptCaption = "Script";
constexpr int FontPixelSize = 13;
} // namespace

TformScript::TformScript(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TformScript");
    setWindowTitle(ScriptCaption);
    QFont font("Arial");
    font.setPixelSize(FontPixelSize);
    font.setBold(true);
    setFont(font);
    setFixedSize(ClientWidth, ClientHeight);
}
