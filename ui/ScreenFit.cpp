/*
 * Sizes windows to their screen: withMenuBar turns a client size into a designed size, which
 * fitToScreen then caps and shrinks to fit the screen's available area.
 */
#include "ui/ScreenFit.h"

#include <QLayout>
#include <QScreen>
#include <QWidget>

namespace screen_fit {

void fitToScreen(QWidget& window, QSize designed) {
    // The maximum also stops the user from enlarging the window past its designed size.
    window.setMaximumSize(designed);
    const QSize room = window.screen()->availableGeometry().size() - WindowFrameAllowance;
    window.resize(designed.boundedTo(room));
}

QSize withMenuBar(const QWidget& window, QSize client) {
    const QLayout* layout = window.layout();
    QWidget* bar = layout ? layout->menuBar() : nullptr;
    if (bar == nullptr || bar->isHidden()) return client;
    int height = bar->heightForWidth(qMax(client.width(), bar->minimumWidth()));
    // heightForWidth returns -1 when the bar's height does not depend on its width, so the size
    // hint is used instead.
    if (height < 0) height = bar->sizeHint().height();
    height = qBound(bar->minimumSizeHint().height(), height, bar->maximumHeight());
    return QSize(client.width(), client.height() + height);
}

} // namespace screen_fit
