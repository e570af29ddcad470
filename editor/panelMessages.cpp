/*
 * Filters one window's events: window messages are consumed here, two of them re-emitted as
 * signals, and other events take the usual path.
 */
#include "panelMessages.h"

#include <QWidget>

#include "unitPnlMap.h"
#include "winMessages.h"

TpanelMessages::TpanelMessages(QWidget* form) : QObject(form)
{
    form->installEventFilter(this);
}

bool TpanelMessages::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != mzqplatform::TWinMessageEvent::eventType())
        return QObject::eventFilter(watched, event);
    // The type check above is what makes this cast valid.
    const auto& message = static_cast<const mzqplatform::TWinMessageEvent&>(*event);
    if (message.msg == WM_MAP_MODIFIED)
        emit mapModified();
    else if (message.msg == WM_LAUNCH_EDITOR)
        emit launchEditorAsked();
    return true;  // a window message is no event of the window's own
}
