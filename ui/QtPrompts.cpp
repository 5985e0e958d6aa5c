#include "ui/QtPrompts.h"

#include <QApplication>
#include <QMessageBox>

namespace platform {

namespace {

constexpr const char* PromptTitle = "VorelDesk";

QMessageBox::Icon iconFor(Prompts::Kind kind) {
    switch (kind) {
    case Prompts::Kind::Information:
        return QMessageBox::Information;
    case Prompts::Kind::Confirmation:
        return QMessageBox::Question;
    case Prompts::Kind::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void QtPrompts::showMessage(Kind kind, const QString& text) {
    QMessageBox box(iconFor(kind), QString::fromLatin1(PromptTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

} // namespace platform
