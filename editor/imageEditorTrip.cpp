/*
 * Hands map layers out as PNG files and takes the saved edits back. launch writes the picture into
 * a temporary folder, records its layer in Flayers and the hash of its bytes in Fseen, then starts
 * the program. Watcher events lead through a short timer to checkFiles, which reads each
 * handed-out file and passes a picture to the host only when its hash differs from Fseen. The same
 * map thus keeps the trip's own writes and repeated events from coming back as edits.
 */
#include "imageEditorTrip.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <exception>

#include "editorDialogs.h"
#include "editorPaths.h"
#include "fileIO.h"
#include "layerPicture.h"
#include "unitMZQSavedGame.h"

namespace {

// The settings the editor keeps between runs: the image editor chosen once.
QSettings editorSettings()
{
    // In the application's default format (the registry on Windows), so that a test can put them
    // in a file of its own: QSettings(organization, application) always takes the native format.
    return QSettings(QSettings::defaultFormat(), QSettings::UserScope, QStringLiteral("MZQ"), QStringLiteral("mzqSGI"));
}

const QString kProgramKey = QStringLiteral("imageEditor/program");

// The layer indexes the name table unchecked, so callers must pass a valid layer number.
QString captionOf(int layer)
{
    return QString::fromLatin1(mzq::mapLayerNames[size_t(layer)]);
}

}  // namespace

TimageEditorTrip::TimageEditorTrip(QWidget* owner, Host host) : QObject(owner), Fowner(owner), Fhost(std::move(host))
{
    Fwatcher = new QFileSystemWatcher(this);
    Fcheck = new QTimer(this);
    Fcheck->setSingleShot(true);
    Fcheck->setInterval(250);
    // Each event restarts the single-shot timer, so checkFiles runs 250 ms after the last event of
    // a burst.
    connect(Fwatcher, &QFileSystemWatcher::fileChanged, Fcheck, qOverload<>(&QTimer::start));
    connect(Fwatcher, &QFileSystemWatcher::directoryChanged, Fcheck, qOverload<>(&QTimer::start));
    connect(Fcheck, &QTimer::timeout, this, &TimageEditorTrip::checkFiles);
}

// Defined here because the unique_ptr needs the complete QTemporaryDir, which the header only
// declares.
TimageEditorTrip::~TimageEditorTrip() = default;

QString TimageEditorTrip::program()
{
    return editorSettings().value(kProgramKey).toString();
}

void TimageEditorTrip::setProgram(const QString& program)
{
    QSettings settings = editorSettings();
    // Removing the key makes program() return an empty text, which launch takes as the desktop's
    // default.
    if (program.isEmpty())
        settings.remove(kProgramKey);
    else
        settings.setValue(kProgramKey, program);
}

void TimageEditorTrip::chooseProgram()
{
    const QString chosen =
        mzqeditor::chooseFile(Fowner, mzqeditor::FileChoice::program, tr("Choose Image Editor"), program(), QString());
    // An empty answer leaves the remembered program in place.
    if (!chosen.isEmpty())
        setProgram(chosen);
}

// Flayers is keyed by file, so finding a layer's file means walking the entries.
QString TimageEditorTrip::fileOf(int layer) const
{
    for (auto it = Flayers.constBegin(); it != Flayers.constEnd(); ++it) {
        if (it.value() == layer)
            return it.key();
    }
    return {};
}

bool TimageEditorTrip::launch(int layer)
{
    const QImage picture = Fhost.layerPicture(layer);
    if (picture.isNull())
        return false;
    // Made on the first launch and shared by later ones. If it fails, the pointer is reset so that
    // the next launch tries again.
    if (!FtempDir) {
        // A folder only this user can enter, removed with the editor.
        FtempDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/mzqSGI-layers-XXXXXX"));
        if (!FtempDir->isValid()) {
            Fhost.message(tr("Could not make a temporary folder: %1").arg(FtempDir->errorString()));
            FtempDir.reset();
            return false;
        }
    }
    // A layer handed out before keeps its file, so a second launch overwrites that picture instead
    // of adding another entry for the layer.
    QString file = fileOf(layer);
    if (file.isEmpty())
        file = FtempDir->filePath(QStringLiteral("%1 - layer %2.png").arg(Fhost.gameName()).arg(layer));
    // Encoded in memory first, so that the bytes written and the bytes hashed are the same.
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG")) {
        Fhost.message(tr("Could not write %1").arg(file));
        return false;
    }
    try {
        // A name of our own in our own folder: a link put under it is replaced, never followed.
        mzq::writeFileAtomically(mzqeditor::fsPath(file), reinterpret_cast<const uint8_t*>(png.constData()),
                                 png.size(), mzq::LinkAtTarget::Replace);
    } catch (const std::exception& e) {
        Fhost.message(tr("Could not write %1: %2").arg(file, QString::fromStdString(e.what())));
        return false;
    }
    // Without this hash the write just made would look like an edit and be taken back into the
    // layer.
    Fseen[file] = QCryptographicHash::hash(png, QCryptographicHash::Sha256);
    Flayers[file] = layer;
    if (!Fwatcher->files().contains(file))
        Fwatcher->addPath(file);
    // A program may save by replacing the file, which ends the watch on the file itself; the watch
    // on the folder still reports it.
    if (!Fwatcher->directories().contains(FtempDir->path()))
        Fwatcher->addPath(FtempDir->path());

    const QString chosen = program();
    // The file stays registered even if the start fails, so changes made to it by other means are
    // still picked up.
    const bool started = chosen.isEmpty() ? QDesktopServices::openUrl(QUrl::fromLocalFile(file))
                                          : QProcess::startDetached(chosen, {file});
    if (!started) {
        Fhost.message(chosen.isEmpty() ? tr("No program opens PNG pictures; choose one with Map > Choose Image Editor")
                                       : tr("Could not start %1").arg(chosen));
        return false;
    }
    Fhost.message(tr("Editing %1 in the image editor; each save comes back here").arg(captionOf(layer)));
    return true;
}

void TimageEditorTrip::checkFiles()
{
    // Returning before any hash is updated loses nothing: the next call finds the same
    // differences.
    if (Fhost.putOff())
        return;
    for (auto it = Flayers.constBegin(); it != Flayers.constEnd(); ++it) {
        const QString& file = it.key();
        QFile in(file);
        if (!in.exists())
            continue;  // being replaced; the folder's watch reports when it is back
        // QFileSystemWatcher stops watching a file that was removed or renamed, so a replaced
        // picture has to be added again.
        if (!Fwatcher->files().contains(file))
            Fwatcher->addPath(file);
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray bytes = in.readAll();
        const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
        // Folder events do not say which picture changed, so unchanged ones are skipped by hash.
        // An empty file is taken as a save still in progress.
        if (bytes.isEmpty() || hash == Fseen.value(file))
            continue;
        const QImage picture =
            mzqmap::readIncomingPicture(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size(), false);
        if (picture.isNull())
            continue;  // half-written (a BMP cut short among them); the next change brings the rest
        // Recorded only once the picture could be read, so an unfinished file is tried again. It
        // is set before the host answers, so a refused picture is not offered again until its
        // bytes change.
        Fseen[file] = hash;
        const int layer = it.value();
        Fhost.showLayer(layer);
        const QString caption = captionOf(layer);
        if (Fhost.takePicture(layer, picture, tr("Picture from the image editor into %1").arg(caption)))
            Fhost.message(tr("Took the picture from the image editor into %1").arg(caption));
    }
}
