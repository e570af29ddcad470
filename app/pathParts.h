// Splitting a saved game's path into its folder and file-name parts, with the separators of the
// platform the program runs on: '/' on Linux and macOS; backslash and colon (a drive) on Windows.
#pragma once

#include <QByteArray>
#include <QString>

namespace mzqapp {

#ifdef Q_OS_WIN
inline const QString kPathSeparators = QStringLiteral("\\:");
inline constexpr QChar kFolderSeparator = u'\\';
#else
inline const QString kPathSeparators = QStringLiteral("/");
inline constexpr QChar kFolderSeparator = u'/';
#endif

// The text up to and including the last separator; empty when there is none.
QString folderPart(const QString& path, const QString& separators = kPathSeparators);
// The text after the last separator: the name with its extension.
QString fileNamePart(const QString& path, const QString& separators = kPathSeparators);
// folder with trailingSeparator appended unless it already ends in it.
QString withTrailingSeparator(const QString& folder, QChar trailingSeparator = kFolderSeparator);
// A relative path resolved against the working folder, in the platform's own separators.
QString absolutePath(const QString& path);

// Names as the format library takes them: the file system's bytes on POSIX; UTF-8 on Windows,
// where the toolkit's 8-bit encoding is the ANSI code page, which cannot hold every name.
QByteArray encodeFileName(const QString& name);
QString decodeFileName(const QByteArray& bytes);

}  // namespace mzqapp
