#pragma once
// A forked child process that runs a body up to a moment of the test's
// choosing and waits there: the parent then kills it (as kill -9 would) or
// lets it go on to its end. The body calls `pause` at that moment; the
// child's exit status is what the body gives.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>

namespace quill::testing {

class PausedChild {
public:
    using Body = std::function<int(const std::function<void()>& pause)>;

    explicit PausedChild(const Body& body) {
        int ready[2], go[2];
        if (::pipe(ready) != 0 || ::pipe(go) != 0) throw std::runtime_error("no pipe");
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("no fork");
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            const auto pause = [&] {
                char byte = 0;
                if (::write(ready[1], &byte, 1) != 1 || ::read(go[0], &byte, 1) != 1) ::_exit(100);
            };
            ::_exit(body(pause));
        }
        ::close(ready[1]);
        ::close(go[0]);
        go_ = go[1];
        char byte = 0;
        // Nothing to read when the child ended without reaching its pause.
        paused_ = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    ~PausedChild() {
        if (pid_ > 0) kill();
    }
    PausedChild(const PausedChild&) = delete;
    PausedChild& operator=(const PausedChild&) = delete;

    // The child reached its pause and waits there.
    bool paused() const { return paused_; }

    // Lets the child go on; true when it then ended with status 0.
    bool finish() {
        char byte = 0;
        (void)!::write(go_, &byte, 1);
        return wait() == 0;
    }

    // Ends the child with SIGKILL, wherever it is.
    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }

private:
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        ::close(go_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid_ = -1;
    int go_ = -1;
    bool paused_ = false;
};

}  // namespace quill::testing
