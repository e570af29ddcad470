// Paths between the toolkit's text and the format library.
#pragma once

#include <QFile>
#include <QString>
#include <string>

namespace mzqeditor {

// A path as the format library takes it: the file system's bytes on POSIX; UTF-8 on Windows,
// where the toolkit's 8-bit encoding is the ANSI code page, which cannot hold every name.
inline std::string fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8().toStdString();
#else
    return QFile::encodeName(path).toStdString();
#endif
}

}  // namespace mzqeditor
