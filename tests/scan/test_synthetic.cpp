/*
 * Checks the generated scan tree and the two functions that turn a text or an environment variable
 * into a file count. The overloads of dump flatten a tree into lines, which lets whole trees be
 * compared as one string, against a golden file or against a second build with the same count.
 * Facts the dump leaves out, such as the newest time, are checked on the nodes themselves. The
 * environment test changes a variable of the whole process and removes it again at the end.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "scan/synthetic.hpp"

namespace quill {
namespace {

// One line per node in pre-order: indentation, name ("/" after a folder),
// size and file count.
void dump(const ScanNode& node, int depth, std::string& out) {
    out += fmt::format("{}{}{} {} {}\n", std::string(2 * depth, ' '), node.name, node.is_dir ? "/" : "",
                       node.size, node.files);
    for (const ScanNode& child : node.children) dump(child, depth + 1, out);
}

std::string dump(const ScanNode& root) {
    std::string out;
    dump(root, 0, out);
    return out;
}

TEST(SyntheticTree, ZeroFilesGiveAnEmptyRoot) {
    const ScanNode root = synthetic_tree(0);
    EXPECT_EQ(root.name, "root");
    EXPECT_TRUE(root.is_dir);
    EXPECT_TRUE(root.children.empty());
    EXPECT_EQ(root.size, 0u);
    EXPECT_EQ(root.files, 0u);
    EXPECT_EQ(root.newest, kSyntheticNewest);
}

TEST(SyntheticTree, BelowFortyFilesAllStayInTheRoot) {
    // With 39 files the number of children and the file count must agree, as no child may be a
    // folder.
    const ScanNode root = synthetic_tree(39);
    EXPECT_EQ(root.children.size(), 39u);
    for (const ScanNode& child : root.children) EXPECT_FALSE(child.is_dir);
    EXPECT_EQ(root.files, 39u);
}

// The whole tree for 100 files, worked out apart from this code, pins the
// order of the random steps, the names, the sizes and the tie order.
TEST(SyntheticTree, MatchesTheGoldenTreeOfAHundredFiles) {
    std::ifstream in(QUILL_SOURCE_DIR "/tests/fixtures/synthetic/tree-100.txt");
    // An unreadable file ends the test here; otherwise the golden text would be empty and the
    // comparison would report the whole tree as a difference.
    ASSERT_TRUE(in) << "golden file missing";
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(dump(synthetic_tree(100)), golden.str());
}

TEST(SyntheticTree, SameCountGivesTheSameTreeAndItsInvariantsHold) {
    const std::uint64_t n = 50'000;
    const ScanNode a = synthetic_tree(n);
    const ScanNode b = synthetic_tree(n);
    EXPECT_EQ(dump(a), dump(b));
    EXPECT_EQ(a.files, n);

    std::uint32_t deepest = 0;
    // A std::function, as the lambda has to call itself for each subfolder. It captures by
    // reference, so deepest collects the maximum over the whole walk.
    std::function<void(const ScanNode&, std::uint32_t)> check = [&](const ScanNode& node, std::uint32_t depth) {
        deepest = std::max(deepest, depth);
        std::uint64_t size = 0, files = 0;
        for (std::size_t i = 0; i < node.children.size(); ++i) {
            const ScanNode& child = node.children[i];
            EXPECT_EQ(child.newest, kSyntheticNewest);
            // Siblings stand from largest to smallest, equal sizes being allowed; the first child
            // has no neighbour before it to compare with.
            if (i > 0) {
                EXPECT_GE(node.children[i - 1].size, child.size);
            }
            if (child.is_dir) {
                EXPECT_TRUE(child.name.starts_with("dir")) << child.name;
                check(child, depth + 1);
            } else {
                EXPECT_GE(child.size, 2u);
                EXPECT_LE(child.size, 65'659'970u);
                EXPECT_EQ(child.files, 1u);
                EXPECT_EQ(child.name[0], 'f') << child.name;
                EXPECT_NE(child.name.find('.'), std::string::npos) << child.name;
            }
            size += child.size;
            files += child.files;
        }
        // The sums take in the direct children only. That is enough for the whole tree, because
        // check has already compared each subfolder's own totals.
        EXPECT_EQ(node.size, size);
        EXPECT_EQ(node.files, files);
        // A folder at depth 7 holds all its files directly.
        if (depth == 7) {
            for (const ScanNode& child : node.children) EXPECT_FALSE(child.is_dir);
        }
    };
    check(a, 0);
    EXPECT_LE(deepest, 7u);
}

TEST(SyntheticTree, FileCountText) {
    struct Case {
        std::string_view text;
        // No value means the text is refused, which is kept apart from the count 0 that the text
        // "0" gives.
        std::optional<std::uint64_t> count;
    };
    const Case cases[] = {
        {"1000", 1000},
        {"+25", 25},
        {"0", 0},
        {"", std::nullopt},
        {"+", std::nullopt},
        {" 5", std::nullopt},
        {"5 ", std::nullopt},
        {"-5", std::nullopt},
        {"1e6", std::nullopt},
        {"++5", std::nullopt},
        {"18446744073709551616", std::nullopt},  // 2^64: beyond 64 bits
        // Within 64 bits but beyond what memory holds: cut to the cap.
        {"18446744073709551615", kSyntheticMaxFiles},
        {"100000000000", kSyntheticMaxFiles},
    };
    for (const Case& c : cases) EXPECT_EQ(synthetic_file_count(c.text), c.count) << c.text;
}

TEST(SyntheticTree, EnvironmentVariableIsReadAndCapped) {
    ::unsetenv("VORNIK_SYNTHETIC");
    EXPECT_EQ(synthetic_request_from_env(), std::nullopt);
    ::setenv("VORNIK_SYNTHETIC", "1200", 1);
    EXPECT_EQ(synthetic_request_from_env(), 1200u);
    ::setenv("VORNIK_SYNTHETIC", "99999999999999999", 1);
    // This number fits in 64 bits, so it is the cap that changes it and not a failed conversion.
    EXPECT_EQ(synthetic_request_from_env(), kSyntheticMaxFiles);
    ::setenv("VORNIK_SYNTHETIC", "lots", 1);
    EXPECT_EQ(synthetic_request_from_env(), std::nullopt);
    ::unsetenv("VORNIK_SYNTHETIC");
}

}  // namespace
}  // namespace quill
