#pragma once

#include "core/Prompts.h"

// Prompts with nobody to answer them (benchmarks, fuzz targets, the VM checks): every box goes
// to message(), which drops it unless a subclass watches it; questions get `okAnswer`; file
// dialogs are cancelled.
class HeadlessPrompts : public platform::Prompts {
public:
    void showMessage(Kind kind, const QString& text) override { message(kind, text); }
    void postMessage(Kind kind, const QString& text) override { message(kind, text); }
    bool askOkCancel(Kind kind, const QString& text, Default) override {
        message(kind, text);
        return okAnswer;
    }
    // Nobody is there to save anything; the work stays where it is.
    SaveAnswer askSaveDiscardCancel(const QString& text) override {
        message(Kind::Confirmation, text);
        return SaveAnswer::Cancel;
    }
    QString getOpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString getSaveFileName(const QString&, const QString&, const QString&,
                            const QString&) override {
        return {};
    }
    SaveChoice getSaveFileNameAndFilter(const QString&, const QString&,
                                        const QStringList&) override {
        return {};
    }

    bool okAnswer = true;

protected:
    virtual void message(Kind, const QString&) {}
};
