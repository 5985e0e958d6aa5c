#pragma once

#include <QString>

namespace platform {

// Message boxes behind a small interface so core code can ask for them and tests can answer
// them; the windows provide the real boxes, tests record what was shown.
class Prompts {
public:
    enum class Kind { Information, Confirmation, Error };

    virtual ~Prompts() = default;

    // Shows `text` with a single OK button and returns when the user has closed it.
    virtual void showMessage(Kind kind, const QString& text) = 0;
};

} // namespace platform
