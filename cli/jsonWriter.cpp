/*
 * Streams JSON as the calls arrive, building no document in memory. A stack holds one flag per
 * open object or array, telling whether it is still empty: prefix reads it to place commas and
 * indentation, closeScope to place the closing bracket. Each begin call needs its matching end
 * call, innermost scope first.
 */
#include "jsonWriter.h"

#include <cstdio>

namespace mzqcli {

std::string JsonWriter::quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // The cast keeps bytes from 0x80 up, negative where char is signed, out of this
            // branch, so UTF-8 passes unchanged.
            if (static_cast<unsigned char>(c) < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += buffer;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

void JsonWriter::prefix(const char* key)
{
    if (!FfirstInScope.empty()) {
        if (!FfirstInScope.back())
            Fout << ",";
        FfirstInScope.back() = false;
        Fout << "\n" << std::string(FfirstInScope.size() * 2, ' ');
    }
    if (key)
        Fout << quoted(key) << ": ";
}

void JsonWriter::beginObject(const char* key)
{
    prefix(key);
    Fout << "{";
    FfirstInScope.push_back(true);
}

void JsonWriter::endObject()
{
    closeScope('}');
}

void JsonWriter::beginArray(const char* key)
{
    prefix(key);
    Fout << "[";
    FfirstInScope.push_back(true);
}

void JsonWriter::endArray()
{
    closeScope(']');
}

void JsonWriter::closeScope(char bracket)
{
    // Read before the pop discards it; an empty scope closes on the same line, as {}.
    const bool empty = FfirstInScope.back();
    FfirstInScope.pop_back();
    if (!empty)
        Fout << "\n" << std::string(FfirstInScope.size() * 2, ' ');
    Fout << bracket;
    // The outermost scope has closed, so the text ends with a newline.
    if (FfirstInScope.empty())
        Fout << "\n";
}

void JsonWriter::value(const char* key, const std::string& text)
{
    prefix(key);
    Fout << quoted(text);
}

void JsonWriter::value(const char* key, int64_t number)
{
    prefix(key);
    Fout << number;
}

void JsonWriter::value(const char* key, bool flag)
{
    prefix(key);
    Fout << (flag ? "true" : "false");
}

}  // namespace mzqcli
