// The settings store file: its text, the atomic replace, and damaged files
// that must never cost the user what they had.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

#include "settings/store.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

using testing::TempFolder;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SettingsStore, FileIsAnIndentedMapOfRecordTexts) {
    TempFolder dir;
    const std::string data = (dir.path() / "data").string();
    auto store = SettingsStore::open(data);
    EXPECT_TRUE(store.entries().empty());
    ASSERT_TRUE(store.flush());  // nothing changed: nothing written
    EXPECT_FALSE(fs::exists(data));

    ASSERT_TRUE(store.set("settings", R"((exclude_folders:"C:\\x"))"));
    ASSERT_TRUE(store.set("files", "()"));
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(read_file(store.file_path()),
              "{\r\n    \"files\": \"()\",\r\n    \"settings\": \"(exclude_folders:\\\"C:\\\\\\\\x\\\")\",\r\n}");
    EXPECT_EQ(names_in(data), std::vector<std::string>{"store"});

    auto again = SettingsStore::open(data);
    EXPECT_EQ(again.entries(), store.entries());
    EXPECT_FALSE(again.notice().has_value());
}

TEST(SettingsStore, AFileWrittenByHandIsAccepted) {
    TempFolder dir;
    write_file(dir.path() / "store", "// edited\n{ \"settings\": r#\"(theme:Dark)\"#, /* gone */ }\n");
    auto store = SettingsStore::open(dir.str());
    EXPECT_FALSE(store.notice().has_value());
    EXPECT_EQ(store.get("settings"), "(theme:Dark)");
}

TEST(ReplaceFile, AFailedReplaceLeavesTheOldFileAndNoTemporary) {
    TempFolder dir;
    const auto target = dir.path() / "store";
    ASSERT_TRUE(replace_file_contents(target.string(), "first"));
    ASSERT_TRUE(replace_file_contents(target.string(), "second"));
    EXPECT_EQ(read_file(target), "second");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store"});

    // A target that cannot be replaced (a folder holding a file): the save
    // fails, what was there stays, and the temporary file is gone.
    const auto blocked = dir.path() / "blocked";
    fs::create_directories(blocked / "inside");
    auto result = replace_file_contents(blocked.string(), "text");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("blocked"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"blocked", "store"}));

    // No folder at all.
    EXPECT_FALSE(replace_file_contents((dir.path() / "none" / "store").string(), "x").has_value());
    EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

TEST(SettingsStore, DamagedFilesStartEmptyAndAreKeptAtTheFirstSave) {
    const std::string good = "{\r\n    \"settings\": \"(theme:Dark)\",\r\n}";
    std::string binary(512, '\0');
    std::mt19937 random(7);
    for (auto& c : binary) c = static_cast<char>(random());
    struct Damage {
        std::string label;
        std::string bytes;
    };
    const std::vector<Damage> cases{
        {"truncated", good.substr(0, good.size() / 2)},
        {"binary", binary},
        {"empty", ""},
        {"not a map", "(theme:Dark)"},
        {"trailing text", good + " }"},
        {"value not a text", "{\"settings\": (theme:Dark)}"},
        {"unclosed comment", good + "/* and"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        write_file(dir.path() / "store", c.bytes);
        auto store = SettingsStore::open(dir.str());
        EXPECT_TRUE(store.entries().empty());
        ASSERT_TRUE(store.notice().has_value());
        EXPECT_NE(store.notice()->find("Nothing is lost"), std::string::npos) << *store.notice();
        // Nothing is touched before a save.
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"store"});

        ASSERT_TRUE(store.set("settings", "()"));
        ASSERT_TRUE(store.flush());
        const auto names = names_in(dir.path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "store");
        EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(store\.unreadable-\d{8}-\d{6})"))) << names[1];
        EXPECT_EQ(read_file(dir.path() / names[1]), c.bytes);
        EXPECT_NE(store.notice()->find(names[1]), std::string::npos);
        EXPECT_EQ(SettingsStore::open(dir.str()).get("settings"), "()");

        // Later saves write only the store.
        ASSERT_TRUE(store.set("settings", "(a:1)"));
        ASSERT_TRUE(store.flush());
        EXPECT_EQ(names_in(dir.path()).size(), 2u);
    }
}

TEST(SettingsStore, AnEnormousFileIsNotReadButKept) {
    TempFolder dir;
    const auto path = dir.path() / "store";
    {
        std::ofstream out(path, std::ios::binary);
        out << "{\"settings\":\"";
    }
    fs::resize_file(path, SettingsStore::kMaxFileSize + 1);  // sparse: takes no disk
    auto store = SettingsStore::open(dir.str());
    EXPECT_TRUE(store.entries().empty());
    ASSERT_TRUE(store.notice().has_value());
    ASSERT_TRUE(store.set("settings", "()"));
    ASSERT_TRUE(store.flush());
    bool kept = false;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("store.unreadable-")) {
            kept = true;
            EXPECT_EQ(fs::file_size(e.path()), SettingsStore::kMaxFileSize + 1);
        }
    EXPECT_TRUE(kept);
    EXPECT_EQ(fs::file_size(path), read_file(path).size());
    EXPECT_LT(fs::file_size(path), 100u);
}

TEST(SettingsStore, UnreadableRecordTextIsKeptOnceBeforeItIsReplaced) {
    TempFolder dir;
    auto store = SettingsStore::open(dir.str());
    ASSERT_TRUE(store.set("custom_filter", "(broken"));
    ASSERT_TRUE(store.set("files", "(also broken"));
    store.mark_unreadable("custom_filter");
    store.mark_unreadable("files");
    store.mark_unreadable("absent");  // nothing to keep

    ASSERT_TRUE(store.set("custom_filter", "(broken"));  // same text: nothing to keep yet
    ASSERT_TRUE(store.set("custom_filter", "()"));
    ASSERT_TRUE(store.set("custom_filter", "(again:1)"));  // kept only once
    ASSERT_TRUE(store.set("files", "()"));
    ASSERT_TRUE(store.set("absent", "()"));
    std::vector<std::string> kept;
    for (const auto& name : names_in(dir.path()))
        if (name.find(".unreadable-") != std::string::npos) kept.push_back(name);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_TRUE(kept[0].starts_with("custom_filter.unreadable-"));
    EXPECT_TRUE(kept[1].starts_with("files.unreadable-"));
    EXPECT_EQ(read_file(dir.path() / kept[0]), "(broken");
    EXPECT_EQ(read_file(dir.path() / kept[1]), "(also broken");
}

TEST(SettingsStore, KeptTextsNeverOverwriteEachOther) {
    TempFolder dir;
    auto store = SettingsStore::open(dir.str());
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(store.set("../settings", "(round:" + std::to_string(round) + ")"));
        store.mark_unreadable("../settings");
        ASSERT_TRUE(store.set("../settings", "()"));
    }
    std::vector<std::string> kept;
    for (const auto& name : names_in(dir.path()))
        if (name.find(".unreadable-") != std::string::npos) kept.push_back(name);
    ASSERT_EQ(kept.size(), 3u);  // same second: "-2", "-3" follow
    std::set<std::string> texts;
    for (const auto& name : kept) {
        EXPECT_TRUE(name.starts_with("___settings.unreadable-")) << name;  // never outside the folder
        texts.insert(read_file(dir.path() / name));
    }
    EXPECT_EQ(texts, (std::set<std::string>{"(round:0)", "(round:1)", "(round:2)"}));
}

TEST(SettingsStore, WithoutAFolderNothingIsWritten) {
    SettingsStore store;
    ASSERT_TRUE(store.set("settings", "()"));
    EXPECT_EQ(store.get("settings"), "()");
    EXPECT_TRUE(store.flush());
}

}  // namespace
}  // namespace quill
