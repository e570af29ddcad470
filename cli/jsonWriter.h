// A small writer of pretty-printed JSON, enough for the tool's reports.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace mzqcli {

class JsonWriter {
public:
    explicit JsonWriter(std::ostream& out) : Fout(out) {}
    void beginObject(const char* key = nullptr);
    void endObject();
    void beginArray(const char* key);
    void endArray();
    void value(const char* key, const std::string& utf8Text);
    void value(const char* key, const char* utf8Text) { value(key, std::string(utf8Text)); }
    void value(const char* key, int64_t number);
    void value(const char* key, int32_t number) { value(key, int64_t(number)); }
    void value(const char* key, bool flag);

    // A JSON string literal of UTF-8 text, quotes included.
    static std::string quoted(const std::string& utf8Text);

private:
    void prefix(const char* key);
    void closeScope(char bracket);
    std::ostream& Fout;
    std::vector<bool> FfirstInScope;
};

}  // namespace mzqcli
