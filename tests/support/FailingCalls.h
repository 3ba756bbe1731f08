#pragma once
// System calls that fail on purpose, for errors that no file or permission can cause (root
// included): a seccomp filter makes the named calls return an error in a child process, and the
// work done there hands its outcome back as text.
#include <QByteArray>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <vector>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

struct TFailingCall
{
    long number;         // SYS_...
    int error;           // the errno it returns
    long firstArg = -1;  // only when its first argument is this (a descriptor), else always
};

// From now on (in this process, for good) each listed call fails. False when the filter cannot be
// set.
inline bool FailCalls(std::initializer_list<TFailingCall> calls)
{
    const auto nrAt = static_cast<__u32>(offsetof(struct seccomp_data, nr));
    const auto argAt = static_cast<__u32>(offsetof(struct seccomp_data, args)); // low word, little-endian
    std::vector<sock_filter> program;
    for (const TFailingCall &c : calls) {
        const __u32 fail = SECCOMP_RET_ERRNO | (static_cast<__u32>(c.error) & SECCOMP_RET_DATA);
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, nrAt));
        if (c.firstArg < 0) {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(c.number), 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
        } else {
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(c.number), 0, 4));
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argAt));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(c.firstArg), 0, 1));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, fail));
            program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        }
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog prog{static_cast<unsigned short>(program.size()), program.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0
        && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog, 0, 0) == 0;
}

// Runs the work in a child process (which may call FailCalls) and returns what it returned; a
// child that crashed or could not start gives "child failed".
inline QByteArray InChild(const std::function<QByteArray()> &work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "child failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const QByteArray out = work();
        qsizetype done = 0;
        while (done < out.size()) {
            const ssize_t n = ::write(fds[1], out.constData() + done, size_t(out.size() - done));
            if (n <= 0)
                ::_exit(2);
            done += n;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray out;
    char buf[4096];
    ssize_t n = 0;
    while (pid > 0 && ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0)
            out.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return out;
}
