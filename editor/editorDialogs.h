// The questions and file choosers of the game editor, each behind one function that tests (and
// anything else that must not block on a modal dialog) can replace.
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QString>
#include <functional>

class QWidget;

namespace mzqeditor {

// A standard button shown under a text of its own ("Reload and re-apply my edits").
using ButtonTexts = QList<QPair<QMessageBox::StandardButton, QString>>;

// The answer that means "change nothing" among buttons: Cancel, else No, else Discard... in the
// order a player expects; Ok when Ok is all there is. Escape and the title bar's close button give it.
QMessageBox::StandardButton safeAnswer(QMessageBox::StandardButtons buttons);

// Asks text with the buttons given; the button chosen. Return gives defaultButton; Escape and
// closing the box give safeAnswer(buttons), never an answer that writes or throws work away.
QMessageBox::StandardButton ask(QWidget* owner, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                const ButtonTexts& texts = {});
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
