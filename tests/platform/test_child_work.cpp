#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/child_work.hpp"
#include "platform/crash.hpp"

namespace quill::platform {
namespace {

using End = ChildAnswer::End;
using std::chrono::milliseconds;

// Where the stand-in crash report is written, if it ever runs.
std::string g_report;

// Each way a child's work can end, and what the parent hears of it.
TEST(ChildWork, EachEndIsToldApart) {
    struct Case {
        const char* what;
        std::function<std::string()> work;
        milliseconds deadline;
        // An answer of exactly this many bytes is still Done: the long answer is 1 << 20 bytes
        // under a bound of 1 << 20.
        std::size_t most;
        End end;
        std::string bytes;
    } cases[] = {
        {"answers", [] { return std::string("page"); }, milliseconds(20000), 100, End::Done, "page"},
        {"answers nothing", [] { return std::string(); }, milliseconds(20000), 100, End::Done, ""},
        {"a long answer, read while written", [] { return std::string(1 << 20, 'x'); }, milliseconds(20000), 1 << 20,
         End::Done, std::string(1 << 20, 'x')},
        {"past the bound", [] { return std::string(1 << 20, 'x'); }, milliseconds(20000), 1000, End::TooLong, ""},
        {"throws", []() -> std::string { throw std::runtime_error("no"); }, milliseconds(20000), 100, End::Failed, ""},
        {"crashes", []() -> std::string {
             ::raise(SIGSEGV);
             return "never";
         },
         milliseconds(20000), 100, End::Failed, ""},
        {"never ends", []() -> std::string {
             // pause() returns after a handled signal, hence the loop.
             for (;;) ::pause();
         },
         milliseconds(300), 100, End::TimedOut, ""},
    };
    // The program's crash report must not run for a child's crash.
    g_report = ::testing::TempDir() + "/child-work-crash-report";
    ::unlink(g_report.c_str());
    // The lambda captures nothing, so it reads the path from g_report.
    install_fatal_signal_handler([](const std::string&) { ::close(::creat(g_report.c_str(), 0600)); });
    for (const Case& c : cases) {
        const ChildAnswer a = run_in_child(c.work, c.deadline, c.most);
        EXPECT_EQ(a.end, c.end) << c.what;
        EXPECT_EQ(a.bytes, c.bytes) << c.what;
    }
    // Nonzero from access() means the file isn't there.
    EXPECT_NE(::access(g_report.c_str(), F_OK), 0) << "a child's crash was reported as the program's";
    install_fatal_signal_handler(nullptr);
}

}  // namespace
}  // namespace quill::platform
