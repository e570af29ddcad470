#include "editorDialogs.h"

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

QMessageBox::StandardButton ask(QWidget* owner, const QString& title, const QString& text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    if (askHook())
        return askHook()(owner, title, text, buttons);
    QMessageBox box(QMessageBox::Question, title, text, buttons, owner);
    box.setDefaultButton(defaultButton);
    box.setEscapeButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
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
    return QFileDialog::getOpenFileName(owner, caption, start, filter);
}

void setFileChooserHook(FileChooserHook hook)
{
    chooserHook() = std::move(hook);
}

}  // namespace mzqeditor
