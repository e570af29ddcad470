/*
 * Shows modal question boxes and file choosers, unless a replacement function is installed; then
 * that function answers and no dialog opens. Each replacement is held in a static variable reached
 * through a reference, so the setter and the function that asks share one object across the whole
 * program. A question box takes its escape button from safeAnswer.
 */
#include "editorDialogs.h"

#include <QAbstractButton>
#include <QFileDialog>

namespace mzqeditor {

namespace {

AskHook& askHook()
{
    static AskHook hook;
    return hook;
}

FileChooserHook& chooserHook()
{
    static FileChooserHook hook;
    return hook;
}

}  // namespace

QMessageBox::StandardButton safeAnswer(QMessageBox::StandardButtons buttons)
{
    // The order of this list decides: Yes, No and Cancel give Cancel, while Yes and No give No.
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort,
                                          QMessageBox::Close, QMessageBox::Ok})
        if (buttons.testFlag(b))
            return b;
    return QMessageBox::NoButton;
}

QMessageBox::StandardButton ask(QWidget* owner, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton,
                                const ButtonTexts& texts)
{
    // The hook gets neither defaultButton nor texts, so a replacement answers from the title, the
    // text and the buttons alone.
    if (askHook())
        return askHook()(owner, title, text, buttons);
    QMessageBox box(QMessageBox::Question, title, text, buttons, owner);
    // A caption for a button that the box does not have is skipped, since box.button gives null
    // for it.
    for (const auto& [button, caption] : texts)
        if (QAbstractButton* shown = box.button(button))
            shown->setText(caption);
    box.setDefaultButton(defaultButton);
    const QMessageBox::StandardButton safe = safeAnswer(buttons);
    if (safe != QMessageBox::NoButton)
        box.setEscapeButton(safe);
    box.exec();
    // Closed without a button (a box with no safe answer): nothing was chosen.
    QAbstractButton* clicked = box.clickedButton();
    return clicked ? box.standardButton(clicked) : safe;
}

void setAskHook(AskHook hook)
{
    askHook() = std::move(hook);
}

QString chooseFile(QWidget* owner, FileChoice kind, const QString& caption, const QString& start,
                   const QString& filter)
{
    if (chooserHook())
        return chooserHook()(kind, caption, start);
    if (kind == FileChoice::save)
        return QFileDialog::getSaveFileName(owner, caption, start, filter);
    if (kind == FileChoice::folder)
        return QFileDialog::getExistingDirectory(owner, caption, start);
    // Both open and program end here.
    return QFileDialog::getOpenFileName(owner, caption, start, filter);
}

void setFileChooserHook(FileChooserHook hook)
{
    chooserHook() = std::move(hook);
}

}  // namespace mzqeditor
