// The settings store file: its text, the atomic replace, and damaged files
// that must never cost the user what they had.
#include <sys/stat.h>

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

// Checks what the store leaves on disk, by comparing raw bytes and sorted folder listings. Entries
// change with set() and reach the store file at flush(), while a record text marked unreadable is
// written to a file of its own as soon as set() replaces it. A damaged store file is noticed at
// open(), reported through notice() and put aside at the first save. replace_file_contents() is
// also tested directly, on files, links, folders and pipes. Note that read_file gives an empty
// string for a file it can't open.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes by length and not up to a zero byte, so the binary case, which may hold zeros, arrives
// whole.
void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A directory is listed in no fixed order, so the names are sorted. Tests rely on this when they
// index the result: "store" comes before "store.unreadable-…".
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SettingsStore, FileIsAnIndentedMapOfRecordTexts) {
    TempFolder dir;
    // TempFolder does not make this subfolder. Opening the store and flushing it unchanged must
    // not make it either; the first flush with a change does.
    const std::string data = (dir.path() / "data").string();
    auto store = SettingsStore::open(data);
    EXPECT_TRUE(store.entries().empty());
    ASSERT_TRUE(store.flush());  // nothing changed: nothing written
    EXPECT_FALSE(fs::exists(data));

    // The raw string holds two backslashes. The file doubles each of them, giving four, and puts a
    // backslash before each inner quote.
    ASSERT_TRUE(store.set("settings", R"((exclude_folders:"C:\\x"))"));
    ASSERT_TRUE(store.set("files", "()"));
    ASSERT_TRUE(store.flush());
    // The keys come out sorted, "files" first although it was set last. Lines end in "\r\n", a
    // comma follows the last entry, and no line end follows the brace.
    EXPECT_EQ(read_file(store.file_path()),
              "{\r\n    \"files\": \"()\",\r\n    \"settings\": \"(exclude_folders:\\\"C:\\\\\\\\x\\\")\",\r\n}");
    EXPECT_EQ(names_in(data), std::vector<std::string>{"store"});

    auto again = SettingsStore::open(data);
    EXPECT_EQ(again.entries(), store.entries());
    EXPECT_FALSE(again.notice().has_value());
}

TEST(SettingsStore, AFileWrittenByHandIsAccepted) {
    TempFolder dir;
    // Covers forms the store does not write itself: comments, a raw string, a single-line map and
    // a bare "\n" at the end.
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
    // The inner folder makes the target non-empty, so it could not simply be swapped for a file,
    // and its survival shows that nothing was removed.
    fs::create_directories(blocked / "inside");
    auto result = replace_file_contents(blocked.string(), "text");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message.find("blocked"), std::string::npos);
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"blocked", "store"}));

    // No folder at all.
    EXPECT_FALSE(replace_file_contents((dir.path() / "none" / "store").string(), "x").has_value());
    // A missing parent folder is an error here and is not created, whereas a store's flush creates
    // its data folder.
    EXPECT_FALSE(fs::exists(dir.path() / "none"));
}

TEST(SettingsStore, DamagedFilesStartEmptyAndAreKeptAtTheFirstSave) {
    const std::string good = "{\r\n    \"settings\": \"(theme:Dark)\",\r\n}";
    std::string binary(512, '\0');
    // The fixed seed gives the same 512 bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (auto& c : binary) c = static_cast<char>(random());
    struct Damage {
        std::string label;
        std::string bytes;
    };
    // The truncated text is 18 of 37 bytes and ends just after the colon of "settings":, before
    // any value. An empty file counts as damaged too, unlike a file that does not exist, which
    // opens without a notice.
    const std::vector<Damage> cases{
        {"truncated", good.substr(0, good.size() / 2)},
        {"binary", binary},
        {"empty", ""},
        {"not a map", "(theme:Dark)"},
        {"trailing text", good + " }"},
        {"value not a text", "{\"settings\": (theme:Dark)}"},
        {"unclosed comment", good + "/* and"},
        // The next save would keep only one of the two values.
        {"a key twice", "{\"settings\": \"(theme:Dark)\", \"files\": \"()\", \"settings\": \"(theme:Light)\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh folder for each case, because the checks below count the files in it.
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
        // The save leaves two files: the new store and the damaged one, put aside under a dated
        // name with its bytes unchanged.
        const auto names = names_in(dir.path());
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0], "store");
        EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(store\.unreadable-\d{8}-\d{6})"))) << names[1];
        EXPECT_EQ(read_file(dir.path() / names[1]), c.bytes);
        // The notice is there from the opening on, but it can name the kept file only after the
        // save has made it.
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
    // One byte over the limit is enough to refuse the file. The block above has closed the stream,
    // so its bytes are already written when the length is set.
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
            // The full length shows that the whole file was put aside, not just a part of it.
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
    // No flush has run in this test, so these files were written by set() itself.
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
        // Each round stores a new text, marks it and replaces it. Replacing uses up the mark, so
        // the "()" left by one round is not kept when the next begins.
        ASSERT_TRUE(store.set("../settings", "(round:" + std::to_string(round) + ")"));
        store.mark_unreadable("../settings");
        ASSERT_TRUE(store.set("../settings", "()"));
    }
    std::vector<std::string> kept;
    for (const auto& name : names_in(dir.path()))
        if (name.find(".unreadable-") != std::string::npos) kept.push_back(name);
    ASSERT_EQ(kept.size(), 3u);  // same second: "-2", "-3" follow
    // Compared as a set, since the order of the names depends on whether the clock's second
    // changed between rounds.
    std::set<std::string> texts;
    for (const auto& name : kept) {
        // The dots and the slash of "../settings" each become "_", which gives the three in front.
        EXPECT_TRUE(name.starts_with("___settings.unreadable-")) << name;  // never outside the folder
        texts.insert(read_file(dir.path() / name));
    }
    EXPECT_EQ(texts, (std::set<std::string>{"(round:0)", "(round:1)", "(round:2)"}));
}

// The store a user linked elsewhere on purpose (into a synced folder, say):
// every save goes through the link to its target, and the link stays.
TEST(SettingsStore, AStoreThatIsALinkIsWrittenThroughIt) {
    struct Case {
        std::string label;
        bool absolute;
        std::string old_text;
    };
    const Case cases[] = {
        {"relative link", false, "{\"settings\": \"(theme:Dark)\"}"},
        {"absolute link", true, "{\"settings\": \"(theme:Dark)\"}"},
        {"link to an unreadable file", false, "{\"settings\": "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder dir;
        const fs::path synced = dir.path() / "synced", data = dir.path() / "data";
        fs::create_directories(synced);
        fs::create_directories(data);
        write_file(synced / "quill-store", c.old_text);
        // A relative link is resolved from the folder that holds it, here data, and not from the
        // current directory.
        const fs::path link_text = c.absolute ? synced / "quill-store" : fs::path("../synced/quill-store");
        fs::create_symlink(link_text, data / "store");
        ::chmod((synced / "quill-store").c_str(), 0640);

        auto store = SettingsStore::open(data.string());
        // False only for the third case, whose text breaks off after the colon; the expectations
        // below follow from it.
        const bool readable = !store.notice().has_value();
        EXPECT_EQ(store.get("settings"), readable ? std::optional<std::string>("(theme:Dark)") : std::nullopt);
        ASSERT_TRUE(store.set("settings", "(theme:Light)"));
        ASSERT_TRUE(store.flush());

        EXPECT_TRUE(fs::is_symlink(data / "store"));
        EXPECT_EQ(fs::read_symlink(data / "store"), link_text);
        EXPECT_EQ(SettingsStore::open(data.string()).get("settings"), "(theme:Light)");
        // Neither a temporary file nor a kept copy may stay in the linked folder. The kept copy
        // belongs beside the link, in data.
        EXPECT_EQ(names_in(synced), std::vector<std::string>{"quill-store"});
        // The mode 0640 given to the target before the save must still be there after it.
        EXPECT_EQ(fs::status(synced / "quill-store").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const auto kept = names_in(data);
        if (readable) {
            EXPECT_EQ(kept, std::vector<std::string>{"store"});
        } else {
            // The text that couldn't be read is kept as it was, not the new one.
            ASSERT_EQ(kept.size(), 2u);
            EXPECT_EQ(read_file(data / kept[1]), c.old_text);
        }
    }
}

TEST(ReplaceFile, TargetsOfEveryKind) {
    TempFolder dir;
    const fs::path d = dir.path();
    write_file(d / "file", "old");
    fs::create_symlink("file", d / "link-to-file");
    fs::create_symlink("link-to-file", d / "link-to-link");
    // The target does not exist yet; writing through the link must create "new-file" and leave the
    // link in place.
    fs::create_symlink("new-file", d / "dangling");
    fs::create_directories(d / "folder");
    fs::create_symlink("folder", d / "link-to-folder");
    // Opening a pipe for writing normally waits for a reader, so a save that tried it could hang
    // here instead of failing.
    ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
    fs::create_symlink("fifo", d / "link-to-fifo");
    // A link to itself can't be resolved, so the system's own error text is expected in the
    // message.
    fs::create_symlink("loop", d / "loop");
    struct Case {
        std::string target;
        std::string written;  // the file that takes the text; "" when refused
        std::string error;    // a part of the message when refused
    };
    const Case cases[] = {
        {"file", "file", ""},
        {"link-to-file", "file", ""},
        {"link-to-link", "file", ""},
        {"dangling", "new-file", ""},
        {"folder", "", "is not a regular file"},
        {"link-to-folder", "", "is not a regular file"},
        {"fifo", "", "is not a regular file"},
        {"link-to-fifo", "", "is not a regular file"},
        {"loop", "", "Too many levels of symbolic links"},
    };
    // The cases share one folder and three of them write "file". Each writes its own target's
    // name, so a text left by an earlier case can't pass for this one's.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto result = replace_file_contents((d / c.target).string(), "new:" + c.target);
        if (c.written.empty()) {
            ASSERT_FALSE(result.has_value());
            EXPECT_NE(result.error().message.find(c.error), std::string::npos) << result.error().message;
            EXPECT_NE(result.error().message.find(c.target), std::string::npos) << result.error().message;
        } else {
            ASSERT_TRUE(result.has_value()) << result.error().message;
            EXPECT_EQ(read_file(d / c.written), "new:" + c.target);
        }
    }
    // Links stay links, other kinds their kind, and no part file is left.
    for (const char* link : {"link-to-file", "link-to-link", "dangling", "link-to-folder", "link-to-fifo", "loop"})
        EXPECT_TRUE(fs::is_symlink(d / link)) << link;
    // symlink_status does not follow links, so this looks at the entry itself.
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(d / "folder")));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(d / "fifo")));
    // The nine names made above and "new-file", which came from writing through the dangling link.
    EXPECT_EQ(names_in(d), (std::vector<std::string>{"dangling", "fifo", "file", "folder", "link-to-fifo",
                                                      "link-to-file", "link-to-folder", "link-to-link", "loop",
                                                      "new-file"}));
}

TEST(SettingsStore, WithoutAFolderNothingIsWritten) {
    // A store made without open() has no folder. It keeps its entries in memory, and flush() still
    // reports success.
    SettingsStore store;
    ASSERT_TRUE(store.set("settings", "()"));
    EXPECT_EQ(store.get("settings"), "()");
    EXPECT_TRUE(store.flush());
}

}  // namespace
}  // namespace quill
