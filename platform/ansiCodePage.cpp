/*
 * Decodes 8-bit text into a QString, with the system's ANSI code page on Windows and by way of
 * UTF-8 elsewhere.
 */
#include "ansiCodePage.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>
#include <vector>
#else
#include "ansiText.h"
#endif

namespace mzqplatform {

QString ansiText(const std::string& bytes)
{
#ifdef Q_OS_WIN
    if (bytes.empty() || bytes.size() > size_t(INT_MAX))
        return {};
    const int n = int(bytes.size());
    // This call only measures; given an explicit length it counts no terminator, so wide is
    // exactly the text's length.
    const int wide = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, nullptr, 0);
    if (wide <= 0)
        return {};
    std::vector<wchar_t> text(static_cast<size_t>(wide));
    ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), n, text.data(), wide);
    return QString::fromWCharArray(text.data(), wide);
#else
    return QString::fromStdString(mzq::ansiToUtf8(bytes));
#endif
}

}  // namespace mzqplatform
