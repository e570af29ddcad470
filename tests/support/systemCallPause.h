// Runs a piece of work in a child process that stops at the entry of every system call it makes,
// so that a test can act at each of those moments (another program's save, a kill) or make the
// call fail as a file system would. Linux on x86-64 only (ptrace); elsewhere available() is false.
#pragma once

#include <cstdint>
#include <functional>

namespace mzqtest {

struct SystemCall {
    int index = 0;       // 0 for the first call the work makes, counting every call
    long number = 0;     // the system call's number (SYS_...)
    uint64_t args[6] = {};
};

// What becomes of a call at its entry.
struct CallAction {
    enum Kind { Run, Fail, Kill } kind = Run;
    int error = 0;  // Fail: the call is skipped and returns -error
    static CallAction run() { return {}; }
    static CallAction fail(int error) { return {Fail, error}; }
    static CallAction kill() { return {Kill, 0}; }
};

struct PausedRun {
    int calls = 0;        // system calls entered
    bool killed = false;  // ended by a Kill
    int status = -1;      // the work's result, when it ended by itself
};

// Whether this build and system can pause a child at its calls.
bool systemCallPausesAvailable();

// Forks; the child runs work and exits with its result (0 to 255). At the entry of each of its
// system calls the parent calls atCall while the child is stopped there.
PausedRun runPausedAtEveryCall(const std::function<int()>& work,
                               const std::function<CallAction(const SystemCall&)>& atCall);

}  // namespace mzqtest
