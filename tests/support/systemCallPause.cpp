/*
 * Traces a forked child with ptrace and lets a callback decide the fate of each system call it
 * enters. The child stops itself before the work starts; the parent then resumes it from stop to
 * stop, sorting signals, call entries and call exits. A failed call needs two stops, one to make
 * the kernel skip it and one to plant the error. On other platforms, stubs report that pausing is
 * unavailable.
 */
#include "systemCallPause.h"

#if defined(__linux__) && defined(__x86_64__)
#include <csignal>
#include <sys/ptrace.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>
#define MZQ_CAN_PAUSE 1
#endif

namespace mzqtest {

#ifdef MZQ_CAN_PAUSE

// The probe forks once per process and its answer is kept. The child leaves through _exit, so that
// it runs no exit handlers and flushes no buffers inherited from the parent.
bool systemCallPausesAvailable()
{
    // A container may refuse tracing: a child asks to be traced and says whether it could.
    static const bool available = [] {
        const pid_t child = ::fork();
        if (child == 0)
            ::_exit(::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 ? 0 : 1);
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

// The work runs in the child's copy of memory, so the caller sees only its exit status and outside
// effects such as files; atCall runs in the parent. The child's closing _exit is a system call too
// and reaches atCall like the others. If the child can't be forked or traced, the result has no
// calls and status -1.
PausedRun runPausedAtEveryCall(const std::function<int()>& work,
                               const std::function<CallAction(const SystemCall&)>& atCall)
{
    PausedRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            ::_exit(255);  // never runs the work untraced
        ::raise(SIGSTOP);
        ::_exit(work() & 0xFF);
    }
    if (child < 0)
        return run;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFSTOPPED(status))
        return run;  // it could not be traced
    // Stopped by its SIGSTOP, before the work.
    ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    int pass = 0;        // a signal to hand on to the child
    int failWith = 0;    // the error a skipped call returns at its exit stop
    for (;;) {
        // Runs the child to its next call entry, call exit or signal, delivering the signal held
        // back at the last stop, if there was one.
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(static_cast<long>(pass))) != 0)
            break;
        pass = 0;
        if (::waitpid(child, &status, 0) != child)
            break;
        if (WIFEXITED(status)) {
            run.status = WEXITSTATUS(status);
            return run;
        }
        // killed is thus also set when a signal of the child's own, such as an abort, ends it.
        if (WIFSIGNALED(status)) {
            run.killed = true;
            return run;
        }
        if (!WIFSTOPPED(status))
            continue;
        // PTRACE_O_TRACESYSGOOD adds 0x80 to the stops at calls; without it they would look like a
        // real SIGTRAP. Any other stop is a signal on its way to the child.
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            pass = WSTOPSIG(status);
            continue;
        }
        __ptrace_syscall_info info{};
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, reinterpret_cast<void*>(sizeof info), &info) <= 0)
            continue;
        if (info.op == PTRACE_SYSCALL_INFO_EXIT) {
            if (failWith != 0) {
                user_regs_struct regs{};
                ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
                // The kernel reports errors as negative results: 28 is stored as -28, which the C
                // library turns into -1 and errno 28. It has to wait for the exit stop, as the
                // kernel sets rax itself when it skips the call.
                regs.rax = static_cast<unsigned long long>(-static_cast<long long>(failWith));
                ::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
                failWith = 0;
            }
            continue;
        }
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY)
            continue;
        SystemCall call;
        call.index = run.calls++;
        call.number = static_cast<long>(info.entry.nr);
        for (int i = 0; i < 6; ++i)
            call.args[i] = info.entry.args[i];
        const CallAction action = atCall(call);
        if (action.kind == CallAction::Kill) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            run.killed = true;
            return run;
        }
        if (action.kind == CallAction::Fail) {
            // Call number -1: the kernel skips it, and its exit stop gets the error.
            user_regs_struct regs{};
            ::ptrace(PTRACE_GETREGS, child, nullptr, &regs);
            regs.orig_rax = static_cast<unsigned long long>(-1);
            ::ptrace(PTRACE_SETREGS, child, nullptr, &regs);
            failWith = action.error;
        }
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    run.killed = true;
    return run;
}

#else

bool systemCallPausesAvailable()
{
    return false;
}

// The work is not run at all, and status stays -1.
PausedRun runPausedAtEveryCall(const std::function<int()>&, const std::function<CallAction(const SystemCall&)>&)
{
    return {};
}

#endif

}  // namespace mzqtest
