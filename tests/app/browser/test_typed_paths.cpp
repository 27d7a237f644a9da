// Typed paths in their Linux form: local paths with ~, %NAME%, $NAME and ${NAME}, shares
// found among GVfs and cifs mounts, file:// addresses, server addresses and
// the words This PC; the pieces of name completion.
#include <gtest/gtest.h>

#include <map>

#include "app/browser/addr.hpp"

namespace quill {
namespace {

// Fixed environment, home, GVfs folder and mount table for the tests below, so their expected
// paths can be written out as literals.
TypedPathLookups fake_lookups() {
    TypedPathLookups l;
    // Static because the lambda below outlives this call: it reads the map without capturing it,
    // and a plain local would be gone by then.
    static const std::map<std::string, std::string> env = {{"PROJ", "/srv/projects"}, {"Lower", "/low"}};
    l.env = [](const std::string& name) -> std::optional<std::string> {
        auto it = env.find(name);
        // An unset name must come back as no value, not as empty text. The parser then leaves the
        // text as typed: "%UNSET%/x" ends up as "/work/pane/%UNSET%/x".
        if (it == env.end()) return std::nullopt;
        return it->second;
    };
    l.home = "/home/me";
    l.gvfs_folder = "/run/user/1000/gvfs";
    l.list_names = [](const std::string& folder) -> std::vector<std::string> {
        if (folder != "/run/user/1000/gvfs") return {};
        // The keys stand in a different order in the two share entries, so a share has to be found
        // by key and not by position. The expected paths repeat the entry's name exactly as listed
        // here.
        return {"sftp:host=x", "smb-share:share=media,server=nas", "smb-share:port=1445,server=127.0.0.1,share=share"};
    };
    platform::MountEntry cifs;
    cifs.fs_type = "cifs";
    cifs.source = "//FileServer/Work";
    cifs.mount_point = "/mnt/work";
    platform::MountEntry disk;
    disk.fs_type = "ext4";
    disk.source = "//nas/other";
    disk.mount_point = "/mnt/fake";
    l.mounts = {cifs, disk};
    return l;
}

const char* const kSchemes =
    "Quillaton opens sftp://, ftp://, ftps://, dav:// and davs:// (or https://) addresses, smb:// shares and file:// "
    "paths.";

// Expansion comes before normalising: "~/../t/proj/docs" becomes "/home/me/../t/proj/docs", and
// ".." then removes "me", leaving "/home/t/proj/docs". Normalising first would cancel "~" itself.
TEST(TypedPaths, TextBecomesAPlaceOrASentence) {
    const TypedPathLookups l = fake_lookups();
    // A result carries a place with an empty sentence, or a sentence without a place. Blank text
    // gives neither.
    const auto dir = [](std::string p) { return TypedPlace{Location::folder(std::move(p)), {}}; };
    const auto err = [](std::string e) { return TypedPlace{std::nullopt, std::move(e)}; };
    const struct {
        std::string text;
        TypedPlace expected;
    } cases[] = {
        {"  \"/srv/Projects with spaces\"  ", dir("/srv/Projects with spaces")},
        {"this pc", TypedPlace{Location::computer(), {}}},
        {"THIS PC", TypedPlace{Location::computer(), {}}},
        {"This  PC", dir("/work/pane/This  PC")},  // two spaces: a relative name
        {"", err("")},
        {"   ", err("")},
        {"~", dir("/home/me")},
        {"~/Downloads/", dir("/home/me/Downloads")},
        {"~user/x", dir("/work/pane/~user/x")},
        {"%PROJ%/a", dir("/srv/projects/a")},
        {"%proj%/a", dir("/work/pane/%proj%/a")},  // names are case-sensitive
        {"%UNSET%/x", dir("/work/pane/%UNSET%/x")},
        {"/tmp/100%%", dir("/tmp/100%%")},
        {"$HOME/x", dir("/work/pane/$HOME/x")},  // not set in these lookups
        {"$PROJ/a", dir("/srv/projects/a")},
        {"${PROJ}/a", dir("/srv/projects/a")},
        {"/x/${PROJ}b", dir("/x/srv/projectsb")},
        {"$PROJb/a", dir("/work/pane/$PROJb/a")},  // the longest name is the one looked up
        {"${PROJ/a", dir("/work/pane/${PROJ/a")},
        {"${}/a", dir("/work/pane/${}/a")},
        {"/tmp/a$", dir("/tmp/a$")},
        {"/tmp/$1", dir("/tmp/$1")},
        {"/usr//local/./lib/", dir("/usr/local/lib")},
        {"/a/../b", dir("/b")},  // lexically normal, as every path compared with it
        {"~/../t/proj/docs", dir("/home/t/proj/docs")},
        {"sub/../x/./", dir("/work/pane/x")},
        {"../up", dir("/work/up")},
        {"$PROJ/../a", dir("/srv/a")},
        {"file:///tmp/../etc", dir("/etc")},
        {"/", dir("/")},
        {"sub/dir", dir("/work/pane/sub/dir")},  // against the pane's folder, not the working folder
        {"smb://nas/media/films/2024/", dir("/run/user/1000/gvfs/smb-share:share=media,server=nas/films/2024")},
        {"SMB://NAS/Media", dir("/run/user/1000/gvfs/smb-share:share=media,server=nas")},
        {"Smb://nas/media", dir("/run/user/1000/gvfs/smb-share:share=media,server=nas")},
        {"\\\\nas\\media\\films", dir("/run/user/1000/gvfs/smb-share:share=media,server=nas/films")},
        {"smb://guest@nas/media", dir("/run/user/1000/gvfs/smb-share:share=media,server=nas")},
        {"smb://127.0.0.1:1445/share/sub", dir("/run/user/1000/gvfs/smb-share:port=1445,server=127.0.0.1,share=share/sub")},
        {"smb://fileserver/work/a", dir("/mnt/work/a")},
        {"smb://", err("Type smb://server/share.")},
        {"smb:///share", err("Type smb://server/share.")},
        {"smb://nas", err("Type smb://server/share.")},
        {"smb://nas/other", err("smb://nas/other isn't mounted. Mount it first: gio mount smb://nas/other")},
        // An "@" in a folder name is part of the name, not a user.
        {"smb://nas/media/me@home/x", dir("/run/user/1000/gvfs/smb-share:share=media,server=nas/me@home/x")},
        {"file:///home/me/My%20Files", dir("/home/me/My Files")},
        {"file://localhost/etc", dir("/etc")},
        {"FILE:///tmp", dir("/tmp")},
        {"file://server/x", err("file://server/ names another computer: open its share as smb://server/share instead.")},
        {"file:///bad%zz", err("That file:// address holds a broken %-escape.")},
        {"gopher://host", err(kSchemes)},
        {"/x://y", err(kSchemes)},
        {"sftp://u@h/srv", dir("sftp://u@h/srv")},
        {"sftp://u:secret@h/srv", dir("sftp://u@h/srv")},  // a typed password never enters the path
        {"ftp://host", dir("ftp://host/")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Relative names are joined to "/work/pane", so "../up" leaves the pane's folder and gives
        // "/work/up".
        EXPECT_EQ(parse_typed_path(c.text, "/work/pane", l), c.expected);
    }
}

TEST(TypedPaths, AnyTextParsesWithoutFailing) {
    const TypedPathLookups l = fake_lookups();
    // The length 3 keeps the leading NUL in the text; built from the literal alone, the string
    // would end there and be empty.
    const std::string odd[] = {std::string("\0/x", 3), "\xFF\xFE", "%", "%%%", "~~", "\"", "\"\"\"", "smb://@/",
                               "\\\\", "\\\\@", "file://", "://", "a\r\nb", std::string(5000, '/')};
    for (const auto& text : odd) {
        const TypedPlace p = parse_typed_path(text, "/", l);
        // Each text must give a place or a sentence to show. Only text made of nothing but spaces
        // and quotes may give neither.
        EXPECT_TRUE(p.place.has_value() || !p.error.empty() || text.find_first_not_of(" \"") == std::string::npos)
            << text;
    }
}

TEST(TypedPaths, ShareAddresses) {
    const struct {
        std::string text;
        // Server, share and the path below it. The port stays with the server while the user is
        // dropped, and slashes at the end go: "//nas/a/b/c//" leaves "b/c". A server without a
        // share still parses; no server at all gives no value.
        std::optional<ShareAddress> expected;
    } cases[] = {
        {"smb://nas/media/films/", ShareAddress{"nas", "media", "films"}},
        {"\\\\nas\\", ShareAddress{"nas", "", ""}},
        {"//nas/a/b/c//", ShareAddress{"nas", "a", "b/c"}},
        {"smb://u@nas:445/s", ShareAddress{"nas:445", "s", ""}},
        {"smb://nas/media/me@home", ShareAddress{"nas", "media", "me@home"}},
        {"Smb://nas/media", std::nullopt},
        {"smb://", std::nullopt},
        {"/local", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_share_address(c.text), c.expected) << c.text;
}

TEST(TypedPaths, CompletionPieces) {
    const TypedPathLookups l = fake_lookups();
    using Split = std::optional<std::pair<std::string, std::string>>;
    const struct {
        std::string text;
        // The folder to list, with "~" filled in, and the beginning of the name, split at the last
        // "/". Text without a "/" names no folder, so it has no split.
        Split expected;
    } cases[] = {
        {"/home/me/Doc", Split{{"/home/me", "Doc"}}},
        {"/Doc", Split{{"/", "Doc"}}},
        {"/", Split{{"/", ""}}},
        {"//x", Split{{"/", "x"}}},
        {"a//b", Split{{"a", "b"}}},
        {"~/Doc", Split{{"/home/me", "Doc"}}},
        {"Doc", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(split_for_completion(c.text, l), c.expected) << c.text;
    // Case is ignored and the spelling is the first name's: the three agree on "doc", then differ
    // at "u", "s" and "K".
    EXPECT_EQ(common_prefix({"Documents", "docs", "DOCKER"}), "Doc");
    EXPECT_EQ(common_prefix({"only"}), "only");
    EXPECT_EQ(common_prefix({}), "");
    // É and é share their first byte and differ in the second, so comparing bytes would stop
    // inside a character. Compared as characters in any case, all three of the first name match.
    EXPECT_EQ(common_prefix({"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89s"}), "\xC3\x89t\xC3\xA9");
}

}  // namespace
}  // namespace quill
