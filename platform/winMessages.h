// Window messages on Qt: a message (msg, wParam, lParam) travels as an event of our own type,
// posted through the receiver's event queue; forms are the application's top-level windows in the
// order they were registered; a device context is an opaque handle that must be released.
#pragma once

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <QtGlobal>

namespace mzqplatform {

// Names of our own rather than the system's (UINT, WPARAM, HDC, WM_ERASEBKGND, ...), so that a
// translation unit may include <windows.h> too: there those are types and macros of their own.
using MessageId = quint32;
using WParam = quintptr;
using LParam = qintptr;
using LResult = qintptr;
using DeviceContext = quintptr;  // 0 is no device context

inline constexpr MessageId kWmEraseBkgnd = 0x0014;
inline constexpr MessageId kWmApp = 0x8000;

// The event that carries one window message. result is the answer of whoever handled it.
class TWinMessageEvent : public QEvent {
public:
    TWinMessageEvent(MessageId msg, WParam wParam, LParam lParam);
    static QEvent::Type eventType();

    const MessageId msg;
    const WParam wParam;
    const LParam lParam;
    LResult result = 0;
};

// Queues msg for receiver; it arrives after the current handler has returned. False when there
// is no receiver.
bool postMessage(QObject* receiver, MessageId msg, WParam wParam, LParam lParam);

// Adds form to the application's list of forms (once); forms leave the list when destroyed.
void registerForm(QWidget* form);
// The application's forms: the registered ones in registration order, then every other
// top-level window (dialogs included, popups and tool tips not) in the toolkit's order.
QList<QWidget*> forms();
// Posts msg to every form, in the order of forms().
void broadcastToForms(MessageId msg, WParam wParam, LParam lParam);

// A device context for window: a handle of ours, never 0, to be given back with releaseDC.
DeviceContext getDC(QWidget* window);
// Gives back a handle that getDC issued for window: 1 when it was released, 0 when it was not
// one of window's open handles.
int releaseDC(QWidget* window, DeviceContext dc);
// Releases every handle still open for window (used when it goes away).
void releaseAllDCs(QWidget* window);
// How many handles are open, for all windows.
int openDCCount();

}  // namespace mzqplatform
