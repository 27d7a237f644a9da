#include "platform/console.hpp"

#include <signal.h>

namespace quill::platform {

void attach_parent_console() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace quill::platform
