// Mouse button state and the message box on Qt.
#include "userInput.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QWidget>

namespace mzqplatform {

namespace {

// A function-local static is built on first use, so a probe can be set even during static
// initialisation.
std::function<bool()>& buttonProbe()
{
    static std::function<bool()> probe;
    return probe;
}

MessageBoxHook& messageBoxHook()
{
    static MessageBoxHook hook;
    return hook;
}

}  // namespace

bool leftButtonDown()
{
    // An empty std::function tests false, so clearing the probe brings back the toolkit's answer.
    if (buttonProbe())
        return buttonProbe()();
    return QGuiApplication::mouseButtons().testFlag(Qt::LeftButton);
}

void setLeftButtonProbe(std::function<bool()> probe)
{
    buttonProbe() = std::move(probe);
}

int messageBoxYesNo(QWidget* owner, const QString& text, const QString& caption)
{
    if (messageBoxHook())
        return messageBoxHook()(owner, text, caption);
    QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No,
                    owner ? owner->window() : nullptr);
    // Everything but Yes becomes kIdNo, including closing the box with Escape. exec blocks here
    // while running its own event loop.
    return box.exec() == QMessageBox::Yes ? kIdYes : kIdNo;
}

void setMessageBoxHook(MessageBoxHook hook)
{
    messageBoxHook() = std::move(hook);
}

}  // namespace mzqplatform
