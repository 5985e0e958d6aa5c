#include "script/ScriptForm.h"

#include "ui/WindowFont.h"

namespace {
constexpr const char* ScriptCaption = "Script";
constexpr int FontPixelSize = 13;
} // namespace

TformScript::TformScript(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName("TformScript");
    setWindowTitle(ScriptCaption);
    setFont(boldFont("Arial", QFont::SansSerif, FontPixelSize));
    setFixedSize(ClientWidth, ClientHeight);
}
