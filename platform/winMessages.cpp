// Window messages, forms and device contexts on Qt. Everything runs on the user-interface thread.
#include "winMessages.h"

#include <QApplication>
#include <QCoreApplication>
#include <QHash>

namespace mzqplatform {

namespace {

// QPointer turns null when its widget is destroyed, so forms need not unregister themselves.
QList<QPointer<QWidget>>& registeredForms()
{
    static QList<QPointer<QWidget>> list;
    return list;
}

// Open handles and the window each was issued for (only compared, never dereferenced).
QHash<DeviceContext, const QWidget*>& openDCs()
{
    static QHash<DeviceContext, const QWidget*> handles;
    return handles;
}

bool isForm(const QWidget* w)
{
    // Popups and tool tips are windows too, so isWindow alone would let them in; their types fail
    // this test.
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Widget);
}

}  // namespace

TWinMessageEvent::TWinMessageEvent(MessageId msg_, WParam wParam_, LParam lParam_)
    : QEvent(eventType()), msg(msg_), wParam(wParam_), lParam(lParam_)
{
}

QEvent::Type TWinMessageEvent::eventType()
{
    // Registered once, on first use, so every message event carries the same type and receivers
    // can recognise it.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool postMessage(QObject* receiver, MessageId msg, WParam wParam, LParam lParam)
{
    if (!receiver)
        return false;
    // The event must be on the heap because the queue takes ownership and deletes it after
    // delivery; the poster therefore can't read its result.
    QCoreApplication::postEvent(receiver, new TWinMessageEvent(msg, wParam, lParam));
    return true;
}

void registerForm(QWidget* form)
{
    QList<QPointer<QWidget>>& list = registeredForms();
    // Entries of destroyed forms are dropped at each registration, which keeps the list from
    // growing.
    list.removeIf([](const QPointer<QWidget>& p) { return p.isNull(); });
    if (form && !list.contains(form))
        list.append(form);
}

QList<QWidget*> forms()
{
    QList<QWidget*> result;
    for (const QPointer<QWidget>& p : registeredForms()) {
        // A registered widget since placed inside another is no longer a window and is passed
        // over, though it stays registered.
        if (p && p->isWindow())
            result.append(p);
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (isForm(w) && !result.contains(w))
            result.append(w);
    }
    return result;
}

void broadcastToForms(MessageId msg, WParam wParam, LParam lParam)
{
    // forms() returns a separate list and posting only queues, so no handler can run and change
    // the forms during this loop.
    for (QWidget* form : forms())
        postMessage(form, msg, wParam, lParam);
}

DeviceContext getDC(QWidget* window)
{
    static DeviceContext next = 0;
    QHash<DeviceContext, const QWidget*>& handles = openDCs();
    // After the counter wraps, this skips 0, which means no context, and handles still open.
    do {
        ++next;
    } while (next == 0 || handles.contains(next));
    handles.insert(next, window);
    return next;
}

int releaseDC(QWidget* window, DeviceContext dc)
{
    QHash<DeviceContext, const QWidget*>& handles = openDCs();
    const auto it = handles.constFind(dc);
    // The window must match as well as the handle; a mismatch returns 0 and leaves the handle
    // open.
    if (it == handles.constEnd() || it.value() != window)
        return 0;
    handles.erase(it);
    return 1;
}

void releaseAllDCs(QWidget* window)
{
    openDCs().removeIf([window](const QHash<DeviceContext, const QWidget*>::iterator it) { return it.value() == window; });
}

int openDCCount()
{
    return int(openDCs().size());
}

}  // namespace mzqplatform
