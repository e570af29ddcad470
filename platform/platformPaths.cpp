/*
 * Expands %NAME% references to environment variables: Windows leaves the work to a system call,
 * while other platforms scan the text for pairs of percent signs.
 */
#include "platformPaths.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <vector>
#else
#include <QtGlobal>
#endif

namespace mzqplatform {

#ifdef Q_OS_WIN

QString expandEnvironmentText(const QString& text)
{
    const std::wstring wide = text.toStdWString();
    std::vector<wchar_t> expanded(wide.size() + 1);
    for (;;) {
        const DWORD needed = ::ExpandEnvironmentStringsW(wide.c_str(), expanded.data(), DWORD(expanded.size()));
        if (needed == 0)
            return text;
        // needed counts the terminating null, hence the minus one below; when it exceeds the
        // buffer, the buffer grows to that size and the call is repeated.
        if (needed <= expanded.size())
            return QString::fromWCharArray(expanded.data(), qsizetype(needed) - 1);
        expanded.resize(needed);
    }
}

#else

QString expandEnvironmentText(const QString& text)
{
    QString result;
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'%', at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'%', open + 1);
        if (close < 0) {
            result += text.mid(at);
            break;
        }
        const QString name = text.mid(open + 1, close - open - 1);
        result += text.mid(at, open - at);
        if (!name.isEmpty() && qEnvironmentVariableIsSet(name.toLocal8Bit().constData())) {
            // Scanning resumes in text, not in result, so a percent sign inside an inserted value
            // is never expanded. With A=x, "p%A%q%" gives "pxq%": the last sign has no partner.
            result += qEnvironmentVariable(name.toLocal8Bit().constData());
            at = close + 1;
        } else {
            result += u'%' + name + u'%';  // not a variable: stays as written
            at = close + 1;
        }
    }
    return result;
}

#endif

}  // namespace mzqplatform
