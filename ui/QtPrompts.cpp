/*
 * Shows the program's messages, questions and file dialogs with Qt boxes titled with the program's
 * name and parented to the active window. The message, question and save-discard boxes block until
 * they are answered. postMessage returns at once, and its box deletes itself when it is closed.
 * All three file-name getters go through runFileDialog, which returns an empty choice when the
 * dialog is cancelled.
 */
#include "ui/QtPrompts.h"

#include <QApplication>
#include <QFileDialog>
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
    // Reached only by a value outside the enum, which then gets no icon.
    return QMessageBox::NoIcon;
}

Prompts::SaveChoice runFileDialog(QFileDialog::AcceptMode mode, const QString& title,
                                  const QString& folder, const QStringList& filters,
                                  const QString& defaultSuffix) {
    QFileDialog dialog(QApplication::activeWindow(), title, folder);
    dialog.setNameFilters(filters);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDefaultSuffix(defaultSuffix);
    // The program asks for nothing before an existing file is overwritten.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // Cancelling, or accepting with nothing selected, returns a value-initialized SaveChoice, and
    // the getters pass its path on as it is.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    // The chosen filter is returned alongside the path, so a caller offering several filters can
    // tell which one the user picked.
    return {dialog.selectedFiles().first(), dialog.selectedNameFilter()};
}

} // namespace

void QtPrompts::showMessage(Kind kind, const QString& text) {
    QMessageBox box(iconFor(kind), QString::fromLatin1(PromptTitle), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
}

void QtPrompts::postMessage(Kind kind, const QString& text) {
    auto* box = new QMessageBox(iconFor(kind), QString::fromLatin1(PromptTitle), text,
                                QMessageBox::Ok, QApplication::activeWindow());
    // The box lives on the heap past this call and is freed when it is closed. When there is an
    // active window, it is also freed as that window's child.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
}

bool QtPrompts::askOkCancel(Kind kind, const QString& text, Default preselected) {
    QMessageBox box(iconFor(kind), QString::fromLatin1(PromptTitle), text,
                    QMessageBox::Ok | QMessageBox::Cancel, QApplication::activeWindow());
    box.setDefaultButton(preselected == Default::Cancel ? QMessageBox::Cancel : QMessageBox::Ok);
    // Escape counts as Cancel, so it returns false.
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

Prompts::SaveAnswer QtPrompts::askSaveDiscardCancel(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(PromptTitle), text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    QApplication::activeWindow());
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (box.exec()) {
    case QMessageBox::Save:
        return SaveAnswer::Save;
    case QMessageBox::Discard:
        return SaveAnswer::Discard;
    // Any other way of closing the box, such as Escape, is treated as Cancel.
    default:
        return SaveAnswer::Cancel;
    }
}

QString QtPrompts::getOpenFileName(const QString& title, const QString& folder,
                                   const QString& filter) {
    // A typed name of a file that does not exist is accepted; opening it then fails and says so.
    return runFileDialog(QFileDialog::AcceptOpen, title, folder, {filter}, QString()).path;
}

QString QtPrompts::getSaveFileName(const QString& title, const QString& folder,
                                   const QString& filter, const QString& defaultSuffix) {
    return runFileDialog(QFileDialog::AcceptSave, title, folder, {filter}, defaultSuffix).path;
}

Prompts::SaveChoice QtPrompts::getSaveFileNameAndFilter(const QString& title, const QString& folder,
                                                        const QStringList& filters) {
    return runFileDialog(QFileDialog::AcceptSave, title, folder, filters, QString());
}

} // namespace platform
