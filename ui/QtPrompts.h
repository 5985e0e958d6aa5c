#pragma once

#include "core/Prompts.h"

namespace platform {

// The message boxes of the running program: modal QMessageBox with a single OK button, titled
// with the program's name and placed over the window that is active when it is asked for.
class QtPrompts : public Prompts {
public:
    void showMessage(Kind kind, const QString& text) override;
};

} // namespace platform
