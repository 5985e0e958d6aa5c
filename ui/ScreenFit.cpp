#include "ui/ScreenFit.h"

#include <QScreen>
#include <QWidget>

namespace screen_fit {

void fitToScreen(QWidget& window, QSize designed) {
    window.setMaximumSize(designed);
    const QSize room = window.screen()->availableGeometry().size() - WindowFrameAllowance;
    window.resize(designed.boundedTo(room));
}

} // namespace screen_fit
