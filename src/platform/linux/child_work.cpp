#include "platform/child_work.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <pthread.h>

namespace quill::platform {

namespace {

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ::_exit(3);
        done += static_cast<std::size_t>(n);
    }
}

[[noreturn]] void child(int fd, const std::function<std::string()>& work) {
    // A crash here is the child's own: no crash report of the program's.
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGALRM, SIGTERM, SIGPIPE}) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(sig, &dfl, nullptr);
    }
    // Nor a core file.
    struct rlimit no_core {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    try {
        write_all(fd, work());
    } catch (...) {
        ::_exit(2);
    }
    ::_exit(0);
}

}  // namespace

ChildAnswer run_in_child(const std::function<std::string()>& work, std::chrono::milliseconds deadline,
                         std::size_t most_bytes) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return {};
    }
    if (pid == 0) {
        ::close(fds[0]);
        child(fds[1], work);
    }
    ::close(fds[1]);
    ChildAnswer answer;
    answer.end = ChildAnswer::End::Done;
    const auto until = std::chrono::steady_clock::now() + deadline;
    char buffer[1 << 16];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            answer.end = ChildAnswer::End::TimedOut;
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            answer.end = ChildAnswer::End::Failed;
            break;
        }
        if (ready == 0) continue;
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            answer.end = ChildAnswer::End::Failed;
            break;
        }
        if (n == 0) break;  // the child closed its end: it has ended or is ending
        if (answer.bytes.size() + static_cast<std::size_t>(n) > most_bytes) {
            answer.end = ChildAnswer::End::TooLong;
            break;
        }
        answer.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    if (answer.end != ChildAnswer::End::Done) ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (answer.end == ChildAnswer::End::Done && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        answer.end = ChildAnswer::End::Failed;
    if (answer.end != ChildAnswer::End::Done) answer.bytes.clear();
    return answer;
}

}  // namespace quill::platform
