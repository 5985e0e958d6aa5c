#include "ui/AccessibleWindows.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

// Asked for every class from the object's own up to QObject; a window whose nearest Qt class
// is QWidget itself reaches "QWidget" before Qt's own factory would take it as a client area.
QAccessibleInterface* plainWindow(const QString& className, QObject* object) {
    if (className != QLatin1String("QWidget") || object == nullptr || !object->isWidgetType())
        return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (!widget->isWindow()) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void exposePlainWindowsAsWindows() {
    static const bool installed = [] {
        QAccessible::installFactory(plainWindow);
        return true;
    }();
    Q_UNUSED(installed);
}
