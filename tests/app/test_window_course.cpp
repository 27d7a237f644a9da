// The window course: the renderer policy, its one fall-back and the exit
// status, also through the real program where no OpenGL is to be had.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <sys/wait.h>

#include "app/window_course.hpp"
#include "support/skip_or_fail.hpp"

namespace quill {
namespace {

using gui::Renderer;
using gui::WindowError;
using gui::WindowErrorKind;

TEST(RendererChoice, PolicyFromTheVariable) {
    // An unset variable, an empty one and text that is not valid UTF-8 all count as no choice. The
    // word is matched without regard to case but is not trimmed, so "compat " with its trailing
    // space ends up beside "gl" on OpenGlOnly, which makes no second attempt.
    const std::pair<std::optional<std::string>, RendererPolicy> cases[] = {
        {std::nullopt, RendererPolicy::Automatic},
        {"", RendererPolicy::Automatic},
        {"\xFF", RendererPolicy::Automatic},
        {"compat", RendererPolicy::CompatFirst},
        {"COMPAT", RendererPolicy::CompatFirst},
        {"compat ", RendererPolicy::OpenGlOnly},
        {"gl", RendererPolicy::OpenGlOnly},
    };
    for (const auto& [value, policy] : cases) EXPECT_EQ(renderer_policy(value), policy) << value.value_or("(unset)");
}

// Stands in for opening a window: each attempt gets the next scripted result, and tried keeps the
// renderers in the order they were asked for. An empty result means the attempt ended well.
struct Script {
    std::vector<std::optional<WindowError>> results;
    std::vector<Renderer> tried;
    // The returned function holds a pointer to this Script, so the Script must outlive it and stay
    // where it is.
    LaunchFn fn() {
        return [this](Renderer r) {
            tried.push_back(r);
            // The renderer is already in tried, so the first attempt reads index 0. at() throws
            // once the course launches more often than results were scripted, which makes an
            // unwanted extra attempt fail the test.
            auto out = results.at(tried.size() - 1);
            return out;
        };
    }
};

int count_lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(RendererChoice, AutomaticFallsBackOnceOnOpenGlFailures) {
    {
        Script s{{WindowError{WindowErrorKind::OpenGlContext, "no context", ""}, std::nullopt}};
        std::ostringstream err;
        EXPECT_EQ(run_with_fallback(RendererPolicy::Automatic, s.fn(), err), 0);
        EXPECT_EQ(s.tried, (std::vector<Renderer>{Renderer::OpenGl, Renderer::Compat}));
        EXPECT_EQ(count_lines(err.str()), 1);
        EXPECT_NE(err.str().find("(no context)"), std::string::npos);
    }
    {
        // The note names the error the configuration failure carries.
        Script s{{WindowError{WindowErrorKind::NoSuitableConfig, "outer", "inner"},
                  WindowError{WindowErrorKind::Compat, "compat failed", ""}}};
        std::ostringstream err;
        EXPECT_EQ(run_with_fallback(RendererPolicy::Automatic, s.fn(), err), 1);
        EXPECT_EQ(s.tried.size(), 2u);
        EXPECT_NE(err.str().find("(inner)"), std::string::npos);
        EXPECT_EQ(count_lines(err.str()), 2);
        EXPECT_NE(err.str().find("\nError: compat failed\n"), std::string::npos);
    }
    {
        // Other failures are final.
        Script s{{WindowError{WindowErrorKind::WindowCreation, "no window", ""}}};
        std::ostringstream err;
        EXPECT_EQ(run_with_fallback(RendererPolicy::Automatic, s.fn(), err), 1);
        EXPECT_EQ(err.str(), "Error: no window\n");
    }
}

TEST(RendererChoice, OpenGlOnlyAndCompatFirst) {
    {
        // The same failure that Automatic answers with the compatibility renderer ends the course
        // here: one attempt, no note, status 1.
        Script s{{WindowError{WindowErrorKind::OpenGlContext, "no context", ""}}};
        std::ostringstream err;
        EXPECT_EQ(run_with_fallback(RendererPolicy::OpenGlOnly, s.fn(), err), 1);
        EXPECT_EQ(err.str(), "Error: no context\n");
    }
    {
        Script s{{WindowError{WindowErrorKind::Compat, "no compat", ""}, std::nullopt}};
        std::ostringstream err;
        EXPECT_EQ(run_with_fallback(RendererPolicy::CompatFirst, s.fn(), err), 0);
        EXPECT_EQ(s.tried, (std::vector<Renderer>{Renderer::Compat, Renderer::OpenGl}));
        EXPECT_EQ(count_lines(err.str()), 1);
    }
}

TEST(WindowOptions, TitleAndSizes) {
    auto o = window_options(Renderer::OpenGl);
    EXPECT_EQ(o.title, "Quillaton");
    EXPECT_EQ(o.inner_width, 1280);
    EXPECT_EQ(o.inner_height, 820);
    EXPECT_EQ(o.min_width, 640);
    EXPECT_EQ(o.min_height, 420);
    EXPECT_EQ(o.icon.rgba.size(), static_cast<std::size_t>(o.icon.width) * o.icon.height * 4);
}

// The real program where SDL has no OpenGL: one fall-back note, then the
// "Error: " line of the second attempt, and status 1.
TEST(WindowCourse, ProgramWithoutOpenGlFallsBackOnceThenFails) {
    const std::string exe = std::string(QUILL_BINARY_DIR) + "/quillaton";
    if (!std::filesystem::exists(exe)) QUILL_SKIP_OR_FAIL() << "the program is not built";
    char tmpl[] = "/tmp/quill-course-test-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    // Redirections apply from left to right: stderr takes over the pipe, then stdout alone is
    // discarded; the other way round both would vanish. Unsetting VORNIK_RENDERER keeps a value
    // from the surrounding shell out of the choice of policy.
    std::string cmd = "env -u VORNIK_RENDERER APPDATA=" + dir + " SDL_VIDEODRIVER=dummy '" + exe + "' 2>&1 >/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), buf.size(), p)) out += buf.data();
    int status = ::pclose(p);
    std::filesystem::remove_all(dir);
    // pclose gives a wait status, not an exit code; the code can be read out of it only after a
    // normal exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(count_lines(out), 2) << out;
    // The first "Error: " must stand right after the first line break, so the note comes first and
    // does not carry the prefix itself.
    EXPECT_EQ(out.find("Error: "), out.find('\n') + 1) << out;
    EXPECT_NE(out.find("trying the compatibility renderer next"), std::string::npos) << out;
}

}  // namespace
}  // namespace quill
