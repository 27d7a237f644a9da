// The real window's drawing buffers: the interface and the map draw colour
// only, so the window's framebuffer has neither a depth nor a stencil
// buffer (under a software renderer such a buffer, the window's size in
// bytes times four, lives in the program's own memory). The first frame
// reads the default framebuffer's bits and closes the window.
//   gl_buffers_window [compat]
// "compat" opens the OpenGL 2.1 renderer. Prints the bits and ends with 1
// when a buffer is there.
#include <epoxy/gl.h>

#include <cstdio>
#include <memory>
#include <string>

#include "gui/frame.hpp"
#include "gui/window.hpp"

namespace {

using namespace quill::gui;

struct Bits {
    GLint depth = -1, stencil = -1;
    bool seen = false;
};

// The bits of one buffer of the default framebuffer, 0 when it has none.
GLint attachment_bits(GLenum attachment, GLenum size_name) {
    GLint type = GL_NONE, bits = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    if (type == GL_NONE) return 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, size_name, &bits);
    return bits;
}

// Reads the bits of the framebuffer it is drawn into, then closes.
struct Probe final : Application {
    Renderer renderer;
    Bits* bits;
    Probe(Renderer r, Bits* b) : renderer(r), bits(b) {}
    void update(Frame& frame) override {
        if (!bits->seen) {
            if (renderer == Renderer::OpenGl) {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                bits->depth = attachment_bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE);
                bits->stencil = attachment_bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE);
            } else {
                glGetIntegerv(GL_DEPTH_BITS, &bits->depth);
                glGetIntegerv(GL_STENCIL_BITS, &bits->stencil);
            }
            bits->seen = glGetError() == GL_NO_ERROR;
        }
        frame.host->close_window();
    }
    void save(quill::SettingsStore&) override {}
    bool final_save_wanted() const override { return false; }
};

}  // namespace

int main(int argc, char** argv) {
    const Renderer r = argc > 1 && std::string(argv[1]) == "compat" ? Renderer::Compat : Renderer::OpenGl;
    const char* name = r == Renderer::OpenGl ? "OpenGL 3.3" : "OpenGL 2.1";
    Bits bits;
    WindowOptions options;
    options.title = "buffers";
    options.renderer = r;
    auto err = run_window("quillaton-gl-buffers-test", options,
                          [&](CreationContext&) { return std::make_unique<Probe>(r, &bits); });
    if (err) {
        std::printf("%s: the window didn't open: %s\n", name, err->text.c_str());
        return 1;
    }
    std::printf("%s: depth %d bits, stencil %d bits\n", name, bits.depth, bits.stencil);
    return bits.seen && bits.depth == 0 && bits.stencil == 0 ? 0 : 1;
}
