#pragma once
// Repaint requests of the window, callable from any thread. A request after
// a delay brings a frame no later than the delay (sooner when something else
// happens first). Workers hold one to ask for a frame once they reported.
#include <chrono>

namespace quill {

class Repainter {
public:
    virtual ~Repainter() = default;
    virtual void request() = 0;
    virtual void request_after(std::chrono::milliseconds delay) = 0;
};

}  // namespace quill
