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
