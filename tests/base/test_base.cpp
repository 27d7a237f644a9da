#include <pthread.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "base/release.hpp"
#include "base/repaint.hpp"
#include "base/thread.hpp"
#include "base/utf8.hpp"

namespace quill {
namespace {

TEST(Channel, SendToDroppedReceiverFails) {
    auto [tx, rx] = make_channel<int>();
    EXPECT_TRUE(tx.send(1));
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.send(2));
}

TEST(Channel, DisconnectedOnceSendersAreGoneAndDrained) {
    auto [tx, rx] = make_channel<std::string>();
    std::thread([tx = std::move(tx)] { tx.send("done"); }).join();
    EXPECT_FALSE(rx.disconnected());
    EXPECT_EQ(rx.try_recv(), "done");
    EXPECT_TRUE(rx.disconnected());
}

// The window's wake-up: what a job leaves for the interface (a value sent,
// its last sender gone, a value taken) asks for a frame; requests between
// two frames come as one.
TEST(Channel, ResultsAndJobEndsWakeTheWindow) {
    struct Counting final : Repainter {
        std::atomic<int> asked{0};
        void request() override { ++asked; }
        void request_after(std::chrono::milliseconds) override {}
    };
    auto wake = std::make_shared<Counting>();
    set_interface_wake(wake);
    auto [tx, rx] = make_channel<int>();
    auto frame = [&] {
        const int n = wake->asked.exchange(0);
        interface_wake_taken();
        return n;
    };
    EXPECT_EQ(frame(), 0);
    tx.send(1);
    tx.send(2);
    EXPECT_EQ(frame(), 1);  // two sends, one frame
    EXPECT_EQ(rx.try_recv(), 1);
    EXPECT_EQ(frame(), 1);  // what was taken is drawn by the next frame
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(rx.try_recv(), 2);
    EXPECT_EQ(frame(), 1);
    EXPECT_EQ(rx.try_recv(), std::nullopt);
    EXPECT_EQ(frame(), 0);  // polling an empty channel asks for nothing
    {
        auto copy = tx;
    }
    EXPECT_EQ(frame(), 0);  // a sender left, another remains
    std::thread([tx = std::move(tx)] {}).join();
    EXPECT_EQ(frame(), 1);  // the job ended without a word
    EXPECT_TRUE(rx.disconnected());
    // A detached worker's end, however it ended.
    std::atomic<bool> ended{false};
    spawn_detached("vornik-test", [&] { ended = true; });
    while (wake->asked.load() == 0) std::this_thread::yield();
    EXPECT_TRUE(ended);
    EXPECT_EQ(frame(), 1);
    set_interface_wake(nullptr);
}

// Whoever waits for a worker hears why it ended.
TEST(WorkerFailure, TheWaiterHearsWhyTheWorkerEnded) {
    const struct {
        std::function<void()> body;
        std::string why;
    } cases[] = {
        {[] { throw std::bad_alloc(); }, "not enough memory"},
        {[] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        {[] { throw 7; }, "an unknown failure"},
    };
    for (const auto& c : cases) {
        auto [tx, rx] = make_channel<std::string>();
        spawn_detached("vornik-test", c.body, [tx = std::move(tx)](std::string_view why) { tx.send(std::string(why)); });
        std::optional<std::string> heard;
        while (!heard && !rx.disconnected()) heard = rx.try_recv();
        EXPECT_EQ(heard, c.why);
    }
    // A worker that ends well says nothing.
    auto [tx, rx] = make_channel<std::string>();
    spawn_detached("vornik-test", [] {}, [tx = std::move(tx)](std::string_view why) { tx.send(std::string(why)); });
    while (!rx.disconnected()) std::this_thread::yield();
    EXPECT_FALSE(rx.try_recv());
}

// Every thread the program names carries the one prefix, whatever name its
// caller gave, and the system keeps the first 15 bytes.
TEST(ThreadNames, OnePrefixForEveryNamedThread) {
    struct Case {
        std::string given, kept;
    };
    const Case cases[] = {
        {"sha256", "vornik-sha256"},
        {"vornik-watch", "vornik-watch"},
        {"a-very-long-name", "vornik-a-very-l"},
    };
    for (const Case& c : cases) {
        char kept[16] = {};
        std::string remembered;
        std::thread([&] {
            set_thread_name(c.given);
            pthread_getname_np(pthread_self(), kept, sizeof kept);
            remembered = current_thread_name();
        }).join();
        EXPECT_EQ(std::string(kept), c.kept) << c.given;
        EXPECT_EQ(remembered.substr(0, 15), c.kept) << c.given;
    }
}

#if defined(__GLIBC__)
// The allocator's heaps, as its own report lists them.
int allocator_heaps() {
    char* text = nullptr;
    std::size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) return -1;
    malloc_info(0, out);
    std::fclose(out);
    int heaps = 0;
    for (std::string_view rest(text, size); rest.find("<heap nr=") != std::string_view::npos; ++heaps)
        rest.remove_prefix(rest.find("<heap nr=") + 1);
    std::free(text);
    return heaps;
}

// Many threads allocating at once share a few heaps once the window's
// allocator settings are in force, rather than the allocator making a heap
// (with its own freed memory) for each thread that found the others busy.
// Run in a process of its own: the heaps a process made stay for its life.
TEST(Allocator, ManyThreadsShareAFewHeaps) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            keep_little_free_memory();
            constexpr int kThreads = 24;
            std::barrier step(kThreads + 1);
            std::vector<std::thread> threads;
            for (int i = 0; i < kThreads; ++i)
                threads.emplace_back([&] {
                    step.arrive_and_wait();  // all start together
                    std::vector<std::unique_ptr<char[]>> held;
                    for (int j = 0; j < 20000; ++j) held.emplace_back(new char[64]);
                    step.arrive_and_wait();  // every thread holds its blocks
                    step.arrive_and_wait();  // the heaps were counted
                });
            step.arrive_and_wait();
            step.arrive_and_wait();
            const int heaps = allocator_heaps();
            step.arrive_and_wait();
            for (auto& t : threads) t.join();
            std::fprintf(stderr, "%d heaps\n", heaps);
            std::_Exit(heaps >= 1 && heaps <= kAllocatorHeaps ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "heaps");
}
#endif

TEST(Utf8, LossyReplacesOnlyInvalidBytes) {
    struct Case { std::string in, out; };
    const Case cases[] = {
        {"plain", "plain"},
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"bad\xff", "bad\xef\xbf\xbd"},
        {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
        EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
    }
}

TEST(Utf8, AnEditedTextKeepsTheBytesTheUserLeft) {
    // The user edited utf8_lossy(original); each U+FFFD left where it was
    // shown becomes the byte it stood for again.
    const struct {
        const char* what;
        std::string original, edited, expected;
    } cases[] = {
        {"valid text is taken as typed", "caf\xc3\xa9", "cafe", "cafe"},
        {"edits on both sides of a bad byte", "a\xff" "b\xfe" "c", "X\uFFFD" "b\uFFFDY", "X\xff" "b\xfeY"},
        {"an edit between two bad bytes", "\xfe" "mid\xff", "\uFFFD" "middle\uFFFD", "\xfe" "middle\xff"},
        {"a U+FFFD the user typed stays", "\xff" "a", "\uFFFD" "a\uFFFD", "\xff" "a\uFFFD"},
        {"everything typed anew", "\xff" "a", "b", "b"},
    };
    for (const auto& c : cases) EXPECT_EQ(keep_unedited_bytes(c.original, c.edited), c.expected) << c.what;
    const auto upper = [](std::string_view run) {
        std::string out(run);
        for (char& ch : out) ch = ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch;
        return out;
    };
    EXPECT_EQ(map_valid_runs("\xff" "ab\xfe\xe2\x82" "cd", upper), "\xff" "AB\xfe\xe2\x82" "CD");
    EXPECT_EQ(map_valid_runs("", upper), "");
}

TEST(Utf8, LowerAndTrim) {
    EXPECT_EQ(unicode_lower("ÄBC.JPG"), "äbc.jpg");
    EXPECT_EQ(unicode_lower("İ"), "i\xcc\x87");  // full lower-casing
    EXPECT_EQ(trim_unicode("\xe3\x80\x80 x y\t\xc2\xa0"), "x y");
    EXPECT_EQ(trim_unicode("   "), "");
    EXPECT_EQ(to_u32("añ€😀").size(), 4u);
}

TEST(Utf8, LowerInPlaceKeepsEveryByteWhereItWas) {
    const struct {
        const char* text;
        const char* lowered;
    } cases[] = {
        {"Größe ÄB 100 GB $XDG_CONFIG_HOME", "größe äb 100 gb $xdg_config_home"},
        {"ΣΟΦΙΑ Кот", "σοφια кот"},
        {"İ", "İ"},                            // its lower case is longer: kept
        {"áº", "áº"},      // ẞ lowers to ß, one byte shorter: kept
        {"Aÿ" "Bâ", "aÿ" "bâ"},  // invalid bytes stay
        {"", ""},
    };
    for (const auto& c : cases) {
        const std::string out = lower_in_place_text(c.text);
        EXPECT_EQ(out, c.lowered) << c.text;
        EXPECT_EQ(out.size(), std::string_view(c.text).size()) << c.text;
    }
}

}  // namespace
}  // namespace quill
