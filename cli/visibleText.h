// Output that cannot drive a terminal: texts from a game (names, log lines quoting them, file
// names) may hold any bytes, so everything the commands print passes through this filter. Control
// characters other than the line feed and the tab are shown as \u00XX (C0, DEL, and C1 written
// as UTF-8), bytes that are not part of well-formed UTF-8 as \xNN; everything else passes as it
// is. Inside a JSON string, \u00XX means the same character, so JSON stays JSON.
#pragma once

#include <cstdint>
#include <streambuf>
#include <string>

namespace mzqcli {

// A text from a game (a name, a reason quoting one, a file name) for one line of output: the line
// feed and the tab, which the filter below lets through, are written as \u000A and \u0009 too,
// so such a text cannot break the line it stands in; the filter shows everything else.
std::string onOneLine(const std::string& text);

class VisibleTextBuf : public std::streambuf {
public:
    explicit VisibleTextBuf(std::streambuf* target) : Ftarget(target) {}
    ~VisibleTextBuf() override;
    // Writes out a sequence left unfinished (as \xNN bytes) and flushes the target. False when
    // anything could not be written.
    bool finish();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool put(unsigned char byte);
    bool emit(const std::string& text);
    bool emitPendingAsBytes();
    std::streambuf* Ftarget;
    unsigned char Fpending[4] = {};
    int FpendingSize = 0;
    int Fneeded = 0;  // bytes of the sequence begun in Fpending
    bool Ffailed = false;
};

}  // namespace mzqcli
