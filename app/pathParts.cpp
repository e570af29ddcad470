/*
 * Cuts paths at their last separator and converts names between text and bytes; encodeFileName and
 * decodeFileName must keep to the same encoding on each platform.
 */
#include "pathParts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mzqapp {

// The -1 for no separator suits both callers, which add 1: the folder becomes empty and the name
// the whole text. In "/games/a" the result is 6, giving "/games/" and "a".
static qsizetype lastSeparator(const QString& path, const QString& separators)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i) {
        if (separators.contains(path.at(i)))
            return i;
    }
    return -1;
}

QString folderPart(const QString& path, const QString& separators)
{
    return path.left(lastSeparator(path, separators) + 1);
}

QString fileNamePart(const QString& path, const QString& separators)
{
    return path.mid(lastSeparator(path, separators) + 1);
}

QString withTrailingSeparator(const QString& folder, QChar trailingSeparator)
{
    return folder.endsWith(trailingSeparator) ? folder : folder + trailingSeparator;
}

QString absolutePath(const QString& path)
{
    if (path.isEmpty() || QDir::isAbsolutePath(path))
        return QDir::toNativeSeparators(path);
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

QByteArray encodeFileName(const QString& name)
{
#ifdef Q_OS_WIN
    return name.toUtf8();
#else
    return QFile::encodeName(name);
#endif
}

QString decodeFileName(const QByteArray& bytes)
{
#ifdef Q_OS_WIN
    return QString::fromUtf8(bytes);
#else
    return QFile::decodeName(bytes);
#endif
}

}  // namespace mzqapp
