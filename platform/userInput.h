// The mouse button state and the Yes/No message box, each behind a function that tests can
// replace with their own answer.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace mzqplatform {

// True while the left mouse button is held down.
bool leftButtonDown();
// Replaces where leftButtonDown gets its answer; an empty probe restores the real state.
void setLeftButtonProbe(std::function<bool()> probe);

// The system's IDYES and IDNO, under names that do not clash with its macros.
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Asks a Yes/No question, without an icon, in a box owned by owner's window; kIdYes or kIdNo.
int messageBoxYesNo(QWidget* owner, const QString& text, const QString& caption);
// Replaces the box with a function that answers instead; an empty hook restores the box.
using MessageBoxHook = std::function<int(QWidget* owner, const QString& text, const QString& caption)>;
void setMessageBoxHook(MessageBoxHook hook);

}  // namespace mzqplatform
