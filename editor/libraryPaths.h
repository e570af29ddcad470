// Paths between the toolkit and the format library: the file system's bytes on POSIX, UTF-8 on
// Windows, where the file layer takes UTF-8.
#pragma once

#include <QFile>
#include <QString>

#include <string>

namespace mzqlib {

inline std::string fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

inline QString fromFsPath(const std::string& path)
{
#ifdef Q_OS_WIN
    return QString::fromStdString(path);
#else
    return QFile::decodeName(QByteArray::fromStdString(path));
#endif
}

}  // namespace mzqlib
