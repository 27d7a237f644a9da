// Copy jobs against a WebDAV server that lists what no folder can hold,
// nests a folder inside itself for ever, or answers about another item
// than the one asked about (the scripted fake, tests/servers/dav_fake.py):
// what can be copied arrives, the rest is told, and nothing is deleted on
// the strength of an answer about something else.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>

#include "base/walk_limits.hpp"
#include "fsys/dav/dav.hpp"
#include "fsys/dav/dav_servers.hpp"
#include "fsys/remote/mod/connections.hpp"
#include "fsys/remote/mod/listing_cache.hpp"
#include "fsys/transfer.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::FakeDav;

class DavHostile : public ::testing::Test {
protected:
    void start(std::vector<std::string> options) {
        ASSERT_TRUE(fake.start(std::move(options))) << "python3 is needed for the fake WebDAV server";
        install_dav_connectors();
        clear_listing_cache();
        user.yes();  // plain http
    }
    void TearDown() override {
        LaneScope lane(1);
        forget_connection(fake.server());
    }
    TransferOutcome copy(const std::string& from, const fs::path& into) {
        LaneScope lane(1);
        TransferControl control;
        return run_transfer(std::vector<std::string>{from}, into.string(), true,
                            [](const ClashFacts&) { return ClashChoice::Skip; }, control);
    }
    std::string at(std::string_view path) const { return fmt::format("dav://127.0.0.1:{}{}", fake.port, path); }

    FakeDav fake;
    testing::ScriptedAnswers user;
    testing::TempFolder local{"quill-dav-hostile"};
};

TEST_F(DavHostile, NamesThatCantBeUsedHereAreLeftOutAndToldAndTheRestArrives) {
    fs::create_directories(fake.root / "hostile" / "sub");
    testing::write_text(fake.root / "hostile" / "good.txt", "good");
    testing::write_text(fake.root / "hostile" / "back\\slash.txt", "slash");
    testing::write_text(fake.root / "hostile" / "sub" / "inner.txt", "inner");
    start({"--hostile"});
    const TransferOutcome done = copy(at("/hostile"), local.path());
    EXPECT_EQ(done.errors, std::vector<std::string>{});
    EXPECT_FALSE(done.stopped);
    const fs::path got = local.path() / "hostile";
    EXPECT_EQ(testing::read_text(got / "good.txt"), "good");
    EXPECT_EQ(testing::read_text(got / "sub" / "inner.txt"), "inner");
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(got)) names.push_back(fs::relative(e.path(), got).string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"good.txt", "sub", "sub/inner.txt"}));
    EXPECT_EQ(done.notes,
              (std::vector<std::string>{
                  "13 items were not copied because the server listed them under names or addresses that aren't "
                  "safe to use",
                  "1 item was not copied because its name can't be used on this computer: back\\slash.txt",
                  "1 item was not copied because its name is too long for this computer: " + std::string(40, 'n') +
                      "…",
              }));
}

TEST_F(DavHostile, AFolderNestedInsideItselfIsCopiedDownToTheLimitAndTheStopIsNamedShortly) {
    start({"--nest"});
    const TransferOutcome done = copy(at("/nest"), local.path());
    EXPECT_EQ(done.errors, std::vector<std::string>{});
    // 256 levels below the folder copied arrive, each with its file.
    fs::path level = local.path() / "nest";
    for (std::size_t depth = 0; depth <= kWalkDepthLimit; ++depth) {
        ASSERT_EQ(testing::read_text(level / "f.txt"), "nested") << depth;
        level /= "loop";
    }
    EXPECT_FALSE(fs::exists(level));
    ASSERT_EQ(done.notes.size(), 1u);
    const std::string& note = done.notes.front();
    EXPECT_TRUE(note.starts_with(at("/nest/loop/loop/"))) << note;
    EXPECT_TRUE(note.ends_with("/loop/loop/loop is nested deeper than 256 levels; the rest was left out")) << note;
    EXPECT_NE(note.find("/…/"), std::string::npos) << note;
    EXPECT_LT(note.size(), 200u) << note;
}

TEST_F(DavHostile, AnAnswerAboutAnotherItemIsAProtocolErrorAndNothingIsDeleted) {
    fs::create_directories(fake.root / "full");
    start({"--about-other"});
    // Asked about a file, the server describes its folder.
    DavFs direct(fake.server());
    const auto facts = direct.stat("/full/small507.txt");
    EXPECT_FALSE(facts);
    if (!facts) {
        EXPECT_EQ(facts.error().kind, RemoteErrorKind::InvalidData);
        EXPECT_EQ(facts.error().text,
                  "The server's answer about /full/small507.txt was about another item (/full/), so it wasn't used.");
    }
    // The folder itself, asked about with or without its slash, is described.
    for (const char* folder : {"/full", "/full/", "//full//"}) {
        const auto it = direct.stat(folder);
        ASSERT_TRUE(it) << folder << ": " << it.error().text;
        EXPECT_TRUE(it->is_dir) << folder;
    }
    testing::write_text(local.path() / "small507.txt", "small");
    fake.clear_log();
    LaneScope lane(1);
    TransferControl control;
    const TransferOutcome done =
        run_transfer(std::vector<std::string>{(local.path() / "small507.txt").string()}, at("/full"), true,
                     [](const ClashFacts&) { return ClashChoice::Replace; }, control);
    for (const std::string& line : fake.requests()) EXPECT_FALSE(line.starts_with("DELETE")) << line;
    // Its facts unknown, the file goes through its part file to a name the
    // server's MOVE (Overwrite: F) finds free, so nothing there is lost.
    EXPECT_EQ(done.errors, std::vector<std::string>{});
    EXPECT_EQ(testing::read_text(fake.root / "full" / "small507.txt"), "small");
    EXPECT_TRUE(fs::is_directory(fake.root / "full"));
}

}  // namespace
}  // namespace quill
