// The round trip of a layer through an image editor: the layer goes out as a PNG picture into a
// folder of the editor's own, the program the user chose (or the desktop's) opens it, and every
// save of it there comes back into the layer through the host, as any picture that comes in.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QFileSystemWatcher;
class QTemporaryDir;
class QTimer;
class QWidget;

class TimageEditorTrip : public QObject {
    Q_OBJECT
public:
    // What the trip needs of the window that hosts it.
    struct Host {
        std::function<QString()> gameName;              // names the pictures handed out
        std::function<QImage(int layer)> layerPicture;  // null when the layer cannot go out (it says why)
        std::function<void(int layer)> showLayer;
        // Takes a picture back into layer; false when refused (the host says why).
        std::function<bool(int layer, const QImage& picture, const QString& undoText)> takePicture;
        // True while the game is busy elsewhere: checkFiles is then called again once it is free.
        std::function<bool()> putOff;
        std::function<void(const QString& text)> message;
    };
    TimageEditorTrip(QWidget* owner, Host host);
    ~TimageEditorTrip() override;

    // The program chosen to edit pictures (remembered in the settings); empty: the desktop's default.
    static QString program();
    static void setProgram(const QString& program);
    // Asks for the program, through the file chooser.
    void chooseProgram();

    // Hands layer out to the image editor; false (with a message) when it could not.
    bool launch(int layer);
    // The picture handed out for layer, or an empty text.
    QString fileOf(int layer) const;
    // Looks at the pictures handed out now, instead of when the watcher next reports.
    void checkFiles();

private:
    QWidget* Fowner;
    Host Fhost;
    std::unique_ptr<QTemporaryDir> FtempDir;
    QHash<QString, int> Flayers;       // picture handed out -> its layer
    QHash<QString, QByteArray> Fseen;  // picture -> hash of the bytes last taken from it (or written)
    QFileSystemWatcher* Fwatcher = nullptr;
    QTimer* Fcheck = nullptr;  // lets a burst of writes settle before a look
};
