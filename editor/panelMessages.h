// The one place of the editor that knows the map panel's window messages: it watches the window
// they are posted to and turns WM_MAP_MODIFIED and WM_LAUNCH_EDITOR into signals. The panel posts
// them to every form as it always has; nothing else of the editor sees them.
#pragma once

#include <QObject>

class QWidget;

class TpanelMessages : public QObject {
    Q_OBJECT
public:
    // Watches form, which the panel's messages reach as every other form of the application.
    explicit TpanelMessages(QWidget* form);

signals:
    void mapModified();       // a panel's picture was pasted or reverted
    void launchEditorAsked(); // a panel's "Copy To Clipboard and Launch Editor"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
