#include "ui/AccessibleWindows.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

constexpr const char* GraphicProperty = "offeredAsGraphic";

// Asked for every class from the object's own up to QObject; a window whose nearest Qt class
// is QWidget itself reaches "QWidget" before Qt's own factory would take it as a client area.
QAccessibleInterface* plainWindow(const QString& className, QObject* object) {
    if (object == nullptr || !object->isWidgetType()) return nullptr;
    auto* widget = static_cast<QWidget*>(object);
    if (widget->property(GraphicProperty).toBool())
        return new QAccessibleWidget(widget, QAccessible::Graphic);
    if (className != QLatin1String("QWidget")) return nullptr;
    if (!widget->isWindow()) return nullptr;
    return new QAccessibleWidget(widget, QAccessible::Window);
}

} // namespace

void exposeAsGraphic(QWidget* widget) {
    widget->setProperty(GraphicProperty, true);
    exposePlainWindowsAsWindows(); // the same factory
}

void exposePlainWindowsAsWindows() {
    static const bool installed = [] {
        QAccessible::installFactory(plainWindow);
        return true;
    }();
    Q_UNUSED(installed);
}
