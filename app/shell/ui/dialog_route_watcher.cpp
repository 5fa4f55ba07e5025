#include "app/shell/ui/dialog_route_watcher.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QWidget>

namespace brovane::shell {
namespace {

bool isRoute(QObject* object)
{
    auto* widget = qobject_cast<QWidget*>(object);
    if (widget == nullptr || !widget->isWindow())
        return false;
    return qobject_cast<QDialog*>(widget) != nullptr || widget->windowType() == Qt::Popup;
}

} // namespace

DialogRouteWatcher::DialogRouteWatcher(HeavyScreenWatcher& watcher, QObject* parent)
    : QObject(parent), m_watcher(watcher)
{
    qApp->installEventFilter(this);
}

DialogRouteWatcher::~DialogRouteWatcher()
{
    if (qApp != nullptr)
        qApp->removeEventFilter(this);
}

bool DialogRouteWatcher::eventFilter(QObject* object, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide) && isRoute(object)) {
        if (type == QEvent::Show) {
            m_watcher.routeOpened(object, object->objectName().toStdString());
            // A window deleted while shown never sends its hide. Qt takes a unique connection only to a member
            // function, and a dialog shown again must not be hooked twice.
            connect(object, &QObject::destroyed, this, &DialogRouteWatcher::routeDestroyed, Qt::UniqueConnection);
        }
        else {
            m_watcher.routeClosed(object);
        }
    }
    return QObject::eventFilter(object, event);
}

void DialogRouteWatcher::routeDestroyed(QObject* gone)
{
    m_watcher.routeClosed(gone);
}

} // namespace brovane::shell
