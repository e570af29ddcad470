// The questions and file choosers of the game editor, each behind one function that tests (and
// anything else that must not block on a modal dialog) can replace.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

namespace mzqeditor {

// Asks text with the buttons given; the button chosen (defaultButton when the box is closed).
QMessageBox::StandardButton ask(QWidget* owner, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton);
using AskHook = std::function<QMessageBox::StandardButton(QWidget* owner, const QString& title, const QString& text,
                                                          QMessageBox::StandardButtons buttons)>;
// Replaces the question box; an empty hook restores it.
void setAskHook(AskHook hook);

enum class FileChoice { open, save, program, folder };
// A file chosen by the user, or an empty text when cancelled.
QString chooseFile(QWidget* owner, FileChoice kind, const QString& caption, const QString& start,
                   const QString& filter);
using FileChooserHook = std::function<QString(FileChoice kind, const QString& caption, const QString& start)>;
void setFileChooserHook(FileChooserHook hook);

}  // namespace mzqeditor
