/*
 * Checks how a crash becomes a report, a message box text and a log file, first through the text
 * and file functions and then by really crashing child processes. Each death test sets up its
 * environment before EXPECT_EXIT, so the child inherits it and writes its log into a temporary
 * folder that the parent reads afterwards. The parent matches the child's exit state and error
 * stream, then takes the log apart with parse_report. The hook is installed inside the child,
 * which leaves the test process itself without it.
 */
#include "app/shell/crash.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <barrier>
#include <csignal>
#include <filesystem>
#include <new>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.hpp"
#include "support/main_support.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A failing child of these tests writes its report into `home`, and shows
// its message box on the error stream (there is no display).
struct CrashHome {
    // Declared first because appdata is initialised from its path. Members are destroyed in
    // reverse order, so the folder also outlives the environment settings.
    TempDir home{"quill-crash"};
    ScopedEnv appdata{"APPDATA", home.str()};
    ScopedEnv display{"DISPLAY", std::nullopt};
    ScopedEnv wayland{"WAYLAND_DISPLAY", std::nullopt};
    fs::path log() const { return home.path() / "Quillaton" / "data" / "crash.log"; }
};

// Matches the whole first line and captures the thread name, which may not contain a closing
// bracket. The version is spelled out here, in parse_report and in the layout test, so a version
// change touches all three.
const std::regex kFirstLine(R"(Quillaton 0\.2\.0 crashed \(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d, thread ([^)]*)\))");

// The parts of a report: the thread name and the description; fails the
// test when the text is not one whole report.
struct Report {
    std::string thread;
    std::string description;
    // Everything after the blank line that ends the description, including the final newline.
    std::string trace;
};

// Splits at the first newline and then at the next blank line. A description that itself held a
// blank line would be cut there, with its rest landing in the trace.
Report parse_report(const std::string& text) {
    Report r;
    std::size_t first_end = text.find('\n');
    EXPECT_NE(first_end, std::string::npos);
    std::smatch m;
    // A named string, because the match results point into it and are read after the match.
    std::string first = text.substr(0, first_end);
    EXPECT_TRUE(std::regex_match(first, m, kFirstLine)) << first;
    // A failed match leaves m empty, and the thread name then stays empty.
    if (m.size() > 1) r.thread = m[1];
    EXPECT_EQ(text.compare(first_end, 2, "\n\n"), 0);
    std::size_t desc_end = text.find("\n\n", first_end + 2);
    EXPECT_NE(desc_end, std::string::npos);
    if (desc_end == std::string::npos) return r;
    r.description = text.substr(first_end + 2, desc_end - first_end - 2);
    r.trace = text.substr(desc_end + 2);
    EXPECT_TRUE(text.ends_with("\n"));
    // The search starts at 1 to skip the report's own heading at position 0; a hit further on
    // means a second report was written to the file.
    EXPECT_EQ(text.find("Quillaton 0.2.0 crashed", 1), std::string::npos) << "more than one report";
    return r;
}

// The report ends with a newline although the trace passed in has none; the box text ends without
// one. Without a log path the whole closing paragraph disappears, not just the path.
TEST(CrashTexts, ReportAndBoxLayout) {
    EXPECT_EQ(crash_report_text("2026-01-02 03:04:05", "main", "a.cpp:1:2: broken\nsecond line", "#0 f\n#1 g"),
              "Quillaton 0.2.0 crashed (2026-01-02 03:04:05, thread main)\n\na.cpp:1:2: broken\nsecond line\n\n"
              "#0 f\n#1 g\n");
    EXPECT_EQ(crash_box_text("oops", std::string_view("/h/Quillaton/data/crash.log")),
              "Quillaton stopped because of a bug:\n\noops\n\nThe details are saved in\n/h/Quillaton/data/crash.log");
    EXPECT_EQ(crash_box_text("oops", std::nullopt), "Quillaton stopped because of a bug:\n\noops");
}

TEST(CrashTexts, BrokenInvariantNamesTheLocation) {
    try {
        broken_invariant("index 7 out of range");
        FAIL();
    } catch (const InvariantFailure& e) {
        // The location must be the caller's, in this file, not the place where broken_invariant is
        // defined. Line and column are matched as digits only, so edits above do not break the
        // test.
        EXPECT_TRUE(std::regex_match(e.what(), std::regex(R"(.*test_crash\.cpp:\d+:\d+: index 7 out of range)")))
            << e.what();
    }
}

TEST(CrashLog, WrittenWholeWithoutLeftovers) {
    TempDir dir;
    // Neither "new" nor "data" exists yet, so the write has to create both levels.
    const fs::path folder = dir.path() / "new" / "data";
    auto path = write_crash_log(folder.string(), "first");
    ASSERT_TRUE(path.has_value()) << path.error().message;
    EXPECT_EQ(*path, (folder / "crash.log").string());
    // A second write replaces the first text instead of adding to it, and the count of one below
    // shows that no temporary file stays beside the log.
    ASSERT_TRUE(write_crash_log(folder.string(), "second").has_value());
    EXPECT_EQ(read_file(folder / "crash.log"), "second");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

    // A regular file stands where a parent folder is needed, so the folder cannot be created and
    // the error must come back as a value.
    write_file(dir.path() / "blocked", "a file");
    EXPECT_FALSE(write_crash_log((dir.path() / "blocked" / "data").string(), "x").has_value());
}

using CrashDeathTest = ::testing::Test;

// Counts worker threads that have ended (after the crash hook returned).
std::atomic<int> g_threads_ended{0};
// The destructor runs at thread exit, which for a worker comes after its function and any handling
// of its exception are over.
struct CountsThreadEnd {
    ~CountsThreadEnd() { ++g_threads_ended; }
};
thread_local CountsThreadEnd t_counts_end;
// Using the variable makes this thread construct its own copy. A thread that skips this call has
// no destructor to run and is not counted.
void count_this_thread_end() { (void)&t_counts_end; }

// The counter is not reset, so n is a running total. Waiting for more threads than have called
// count_this_thread_end would spin forever.
void wait_for_threads_ended(int n) {
    while (g_threads_ended.load() < n) std::this_thread::yield();
}

TEST_F(CrashDeathTest, UncaughtFailureOnANamedThread) {
    CrashHome h;
    // Shows that the log read later comes from the child, which also had to create the folders.
    EXPECT_FALSE(fs::exists(h.home.path() / "Quillaton"));
    EXPECT_EXIT(
        {
            install_crash_hook();
            std::thread([] {
                // This name already has the "vornik-" prefix and is reported unchanged, while
                // "worker-3" in the last test is reported as "vornik-worker-3".
                set_thread_name("vornik-preview");
                broken_invariant("frame index out of range");
            }).join();
        },
        ::testing::KilledBySignal(SIGABRT),
        "Quillaton crashed\nQuillaton stopped because of a bug:\n\n.*frame index out of range\n\n"
        "The details are saved in\n.*crash.log");
    Report r = parse_report(read_file(h.log()));
    EXPECT_EQ(r.thread, "vornik-preview");
    EXPECT_TRUE(std::regex_match(r.description, std::regex(R"(.*test_crash\.cpp:\d+:\d+: frame index out of range)")))
        << r.description;
    EXPECT_FALSE(r.trace.empty());
}

// An exception leaving a plain std::thread ends in std::terminate, hence SIGABRT. Each block has
// its own CrashHome, so neither can read the other's log.
TEST_F(CrashDeathTest, ThreadNamesMainAndUnnamed) {
    {
        CrashHome h;
        EXPECT_EXIT(
            {
                install_crash_hook();
                std::thread([] { throw std::runtime_error("plain failure"); }).join();
            },
            ::testing::KilledBySignal(SIGABRT), "plain failure");
        Report r = parse_report(read_file(h.log()));
        EXPECT_EQ(r.thread, "unnamed");
        // The description carries the exception's type as well as its message.
        EXPECT_NE(r.description.find("std::runtime_error"), std::string::npos) << r.description;
        EXPECT_NE(r.description.find("plain failure"), std::string::npos) << r.description;
    }
    {
        CrashHome h;
        EXPECT_EXIT(
            {
                install_crash_hook();
                std::raise(SIGSEGV);
            },
            ::testing::KilledBySignal(SIGSEGV), "Quillaton crashed");
        Report r = parse_report(read_file(h.log()));
        EXPECT_EQ(r.thread, "main");
        // A raised signal has no faulting address, so its wording differs from that of a real bad
        // access, tested below.
        EXPECT_NE(r.description.find("(SIGSEGV) raised by the program"), std::string::npos) << r.description;
    }
}

// A store through a null pointer; the undefined-behaviour checks would stop
// it before it faults, and the fault itself is what the hook must report.
__attribute__((noinline, no_sanitize("address", "undefined"))) void store_to_nowhere() {
    // A volatile pointer, so that the compiler cannot see it is null and put
    // a trap instruction in place of the store.
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

TEST_F(CrashDeathTest, InvalidMemoryAccessIsReported) {
    CrashHome h;
    EXPECT_EXIT(
        {
            install_crash_hook();
            store_to_nowhere();
        },
        ::testing::KilledBySignal(SIGSEGV), "Quillaton crashed");
    Report r = parse_report(read_file(h.log()));
    // "(nil)" is how glibc prints a null pointer, so this text is tied to that library.
    EXPECT_NE(r.description.find("(SIGSEGV) at address (nil)"), std::string::npos) << r.description;
}

// The volatile buffer and the addition after the call keep the compiler from turning the recursion
// into a loop. Each call therefore uses at least 1 KiB: an 8 MiB stack is gone within 8,192 calls,
// long before depth could get anywhere near -1.
int recurse_without_end(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (depth == -1) return 0;
    return recurse_without_end(depth + 1) + frame[0];
}

// A handler cannot run on the stack that has just been used up, so a report here depends on the
// signal being handled on a separate one.
TEST_F(CrashDeathTest, StackOverflowOnTheFirstThreadIsReported) {
    CrashHome h;
    EXPECT_EXIT(
        {
            install_crash_hook();
            recurse_without_end(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "Quillaton crashed");
    Report r = parse_report(read_file(h.log()));
    EXPECT_EQ(r.thread, "main");
}

// An exception that ends a worker is no crash: the worker's failure goes
// to the error stream, the program goes on, and no report is written.
TEST_F(CrashDeathTest, AWorkerFailureIsLoggedAndWritesNoReport) {
    CrashHome h;
    EXPECT_EXIT(
        {
            install_crash_hook();
            int started = 0;
            for (const char* text : {"first failure", "second failure"}) {
                spawn_detached("vornik-list", [text] {
                    // Must come before the throw, or the wait below would not end.
                    count_this_thread_end();
                    throw std::runtime_error(text);
                });
                // Waiting for each worker before starting the next fixes the order of the
                // messages, which the expected text relies on.
                wait_for_threads_ended(++started);
            }
            spawn_detached("", [] {
                count_this_thread_end();
                // Expected as "not enough memory" rather than the exception's own text; the empty
                // thread name is shown as 'unnamed'.
                throw std::bad_alloc();
            });
            wait_for_threads_ended(++started);
            std::fputs("still running\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::ContainsRegex("thread 'vornik-list' failed: first failure\n"
                                                  "thread 'vornik-list' failed: second failure\n"
                                                  "thread 'unnamed' failed: not enough memory\n"
                                                  "still running"),
                         ::testing::Not(::testing::HasSubstr("Quillaton stopped because of a bug"))));
    EXPECT_FALSE(fs::exists(h.log()));
}

TEST_F(CrashDeathTest, NoFileWhenTheFolderCannotBeMade) {
    CrashHome h;
    // Occupies the folder's path with a file. The crash must still be shown, but the box may not
    // mention a saved report.
    write_file(h.home.path() / "Quillaton" / "data", "a file where the folder should be");
    EXPECT_EXIT(
        {
            install_crash_hook();
            std::thread([] { throw std::runtime_error("nowhere to write"); }).join();
        },
        ::testing::KilledBySignal(SIGABRT),
        ::testing::AllOf(::testing::ContainsRegex("Quillaton stopped because of a bug:\n\n.*nowhere to write\n"),
                         ::testing::Not(::testing::HasSubstr("The details are saved in"))));
    EXPECT_EQ(read_file(h.home.path() / "Quillaton" / "data"), "a file where the folder should be");
}

// Many threads fail at the same moment with long descriptions: the file
// holds exactly one of their reports, whole.
TEST_F(CrashDeathTest, SimultaneousFailuresLeaveOneWholeReport) {
    // The thread names are read back through one digit and the pattern [0-7], so a different
    // number of threads means changing those too.
    constexpr int kThreads = 8;
    // Each thread gets its own letter, for example 200,000 times 'd' for thread 3, so a mixture of
    // two reports would show up in the comparison.
    auto description = [](int i) { return std::string(200000, static_cast<char>('a' + i)); };
    {
        // Reports made while the program goes on.
        CrashHome h;
        EXPECT_EXIT(
            {
                install_crash_hook();
                std::barrier start(kThreads);
                std::vector<std::thread> threads;
                for (int i = 0; i < kThreads; ++i)
                    threads.emplace_back([&, i] {
                        set_thread_name("worker-" + std::to_string(i));
                        // Holds every thread until all eight have arrived, so that the hook calls
                        // overlap as far as possible.
                        start.arrive_and_wait();
                        // Called directly, the hook returns, so all threads can be joined and the
                        // child exits with code 0.
                        crash_hook(description(i));
                    });
                for (auto& t : threads) t.join();
                std::_Exit(0);
            },
            ::testing::ExitedWithCode(0), "");
        Report r = parse_report(read_file(h.log()));
        // An assertion that stops the test, because the next line reads the last character of the
        // name as a digit.
        ASSERT_TRUE(std::regex_match(r.thread, std::regex("vornik-worker-[0-7]"))) << r.thread;
        // Name and text must come from the same thread: "vornik-worker-3" gives 3 and therefore
        // has to go with the text made of 'd'.
        EXPECT_EQ(r.description, description(r.thread.back() - '0'));
        EXPECT_EQ(std::distance(fs::directory_iterator(h.log().parent_path()), fs::directory_iterator()), 1)
            << "temporary files left behind";
    }
    {
        // The same when the failures end the process.
        CrashHome h;
        // Here the first termination can end the process while other threads are still reporting,
        // and the file must nevertheless hold one whole report.
        EXPECT_EXIT(
            {
                install_crash_hook();
                std::barrier start(kThreads);
                std::vector<std::thread> threads;
                for (int i = 0; i < kThreads; ++i)
                    threads.emplace_back([&, i] {
                        set_thread_name("worker-" + std::to_string(i));
                        start.arrive_and_wait();
                        throw std::runtime_error(description(i));
                    });
                for (auto& t : threads) t.join();
            },
            ::testing::KilledBySignal(SIGABRT), "");
        Report r = parse_report(read_file(h.log()));
        ASSERT_TRUE(std::regex_match(r.thread, std::regex("vornik-worker-[0-7]"))) << r.thread;
        // Searched for rather than compared, because the description of an uncaught exception
        // holds more than its message.
        EXPECT_NE(r.description.find(description(r.thread.back() - '0')), std::string::npos);
    }
}

}  // namespace
}  // namespace quill
