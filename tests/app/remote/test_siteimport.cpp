// Sites brought in from the two site-file formats and written out in the
// XML one: fixtures by hand, and an export read back by the import.
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <sys/stat.h>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "support/scoped_env.hpp"
#include "app/remote/siteimport.hpp"
#include "base/text.hpp"
#include "support/resident_memory.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// An absolute path built from the source folder given at compile time, so the fixtures are found
// whatever folder the tests run from. File names are appended directly, which is why it ends in a
// slash.
const std::string kFixtures = std::string(QUILL_SOURCE_DIR) + "/tests/fixtures/sites/";

// A file that can't be opened reads as an empty string, so a comparison with expected text fails
// on the text and not here.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Replaces what the file held. The stream is closed on return, so an import started on the next
// line sees the whole text.
void write_all(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// The first match wins where two sites share a name. The pointer leads into `r.sites` and lasts
// only as long as `r` does. Where a test dereferences the result at once, a missing site ends the
// run instead of failing one check.
const SavedSite* named(const ImportedSites& r, std::string_view name) {
    for (const SavedSite& s : r.sites)
        if (s.name == name) return &s;
    return nullptr;
}

// Fields not passed here keep the defaults of SavedSite. Tests that need a key, notes or a local
// folder set them afterwards.
SavedSite site(std::string name, std::string url, std::string group = {}) {
    SavedSite s;
    s.name = std::move(name);
    s.url = std::move(url);
    s.group = std::move(group);
    return s;
}

// Runs `work` on a thread with a small stack (256 KiB) and waits for it: a
// reader or writer whose call depth grows with the nesting of a file runs
// out of it at a few thousand levels.
void on_small_stack(const std::function<void()>& work) {
    // An ASSERT that fails in here leaves only this helper, not the test that called it. That test
    // goes on and then meets results that were not filled in.
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    // Without captures the lambda converts to the plain function pointer that pthread_create
    // takes, so `work` has to travel through the void pointer.
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    // The cast only fits `work` to the void pointer parameter. The thread turns it back into a
    // const reference, so the caller's function isn't changed.
    ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
    // The join has to come before the return: `work` is often a temporary of the caller, and so is
    // what it captures by reference. After it, results written on the thread can be read here
    // without a lock.
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

// "f/f/…/f", `levels` parts.
std::string nested_group(std::size_t levels, std::string_view part = "f") {
    // The separator goes before each part except the first, so 3 levels give "f/f/f" and 0 levels
    // give an empty string. The text is 2n - 1 bytes long for n parts of one letter.
    std::string out;
    for (std::size_t i = 0; i < levels; ++i) out += (i ? "/" : "") + std::string(part);
    return out;
}

// What the peak resident memory grew by while `work` ran, in MB; none where
// the system doesn't let the peak be reset.
std::optional<double> peak_growth_mb(const std::function<void()>& work) {
    if (!testing::restart_peak()) return std::nullopt;
    // The baseline is what is resident just before the work, so the input text a test has already
    // built isn't counted as growth.
    const std::uint64_t before = testing::status_kb("VmRSS");
    work();
    // Both readings become doubles before the subtraction, because unsigned values would wrap to a
    // huge number if the peak came out below the baseline. The readings are in kB: a difference of
    // 8192 gives 8.0. They belong to the whole process, so work done on another thread is counted
    // too.
    return (static_cast<double>(testing::status_kb("VmHWM")) - static_cast<double>(before)) / 1024.0;
}


TEST(SiteImport, XmlFileGroupsKindsPortsAndNotes) {
    const ImportResult r = import_site_file(kFixtures + "farm.xml");
    ASSERT_TRUE(r) << r.error();
    // Only usable entries count here. The ones left out appear in the notes checked at the end,
    // one line each.
    ASSERT_EQ(r->sites.size(), 3u);
    const SavedSite* top = named(*r, "Top level");
    ASSERT_TRUE(top);
    EXPECT_EQ(top->group, "");
    EXPECT_EQ(top->url, "ftp://ann@files.example.org/home/ann");
    EXPECT_EQ(top->notes, "kept notes");
    // The key is an optional, so this asks that none is set at all; an empty string would fail it.
    EXPECT_FALSE(top->key);
    EXPECT_FALSE(top->favourite);
    EXPECT_FALSE(top->allow_insecure);
    EXPECT_EQ(top->last_used, 0);

    const SavedSite* head = named(*r, "head node");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->group, "Render Farm");
    EXPECT_EQ(head->url, "ftps://head.farm:990");  // Protocol 3 without a port

    const SavedSite* node = named(*r, "node1");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->group, "Render Farm/Nodes");
    EXPECT_EQ(node->url, "ftps://node1.farm");  // Protocol 4 on 21: no port
    EXPECT_EQ(node->key, std::optional<std::string>("/home/ann/.ssh/id_ed25519"));
    EXPECT_EQ(node->local_dir, std::optional<std::string>("/mnt/shots"));

    // The kind is tested before the host; a host that would sign in
    // elsewhere is refused.
    EXPECT_EQ(r->notes, (std::vector<std::string>{"bucket: a kind of server Quillaton doesn't connect to",
                                                 "no host: no server address",
                                                 "hostile: an address Quillaton can't read"}));
    for (const SavedSite& s : r->sites) EXPECT_EQ(s.url.find("c2VjcmV0"), std::string::npos);
}

TEST(SiteImport, XmlRefusalsAndEdges) {
    // The document is well formed, yet a DOCTYPE is enough to have it refused, so entity
    // definitions aren't taken from a site file. Only the start of the message is compared; what
    // follows it is free to vary.
    const ImportResult doctype = parse_filezilla_xml(
        "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><FileZilla3><Servers/></FileZilla3>");
    ASSERT_FALSE(doctype);
    EXPECT_TRUE(doctype.error().starts_with("This isn't a FileZilla site file: ")) << doctype.error();

    const ImportResult broken = parse_filezilla_xml("<FileZilla3><Servers>");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("This isn't a FileZilla site file: "));

    // An empty name is kept empty; namespaced local names are read.
    const ImportResult r = parse_filezilla_xml(
        "<f:FileZilla3 xmlns:f=\"urn:x\"><f:Servers><f:Server><f:Host>h</f:Host><f:User>u</f:User>"
        "<f:Name></f:Name><f:Port>+2222</f:Port><f:Protocol>1</f:Protocol></f:Server>"
        "<f:Server><f:Host>k</f:Host><f:Port>70000</f:Port><f:Protocol>1</f:Protocol></f:Server>"
        "<f:Server><f:Host>p</f:Host><f:Protocol>0</f:Protocol><f:RemoteDir>1 0 4 100% 3 a#b</f:RemoteDir></f:Server>"
        "</f:Servers></f:FileZilla3>");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->sites.size(), 3u);
    EXPECT_EQ(r->sites[0].name, "");
    // The plus sign in "+2222" is accepted as part of the number, and the port stays in the
    // address because it isn't the usual one for SFTP.
    EXPECT_EQ(r->sites[0].url, "sftp://u@h:2222");
    EXPECT_EQ(r->sites[1].url, "sftp://k");  // a port past 65535 reads as none
    // "%" in a folder is written so that it reads back as itself.
    EXPECT_EQ(r->sites[2].url, "ftp://p/100%25/a#b");
}

// A FileZilla "Server" element that imports as `name` on `name`.example.
std::string xml_server(std::string_view name) {
    return fmt::format("<Server><Host>{0}.example</Host><Protocol>1</Protocol><User>u</User><Name>{0}</Name></Server>",
                       name);
}

// The text as a chosen file is read: XML when it starts with "<".
ImportResult read_site_text(std::string_view text) {
    // Only the very first character decides, so a text with blanks before its "<" would go to the
    // ini parser. That parser returns plain sites without an error, and the return wraps them as a
    // success.
    if (text.starts_with('<')) return parse_filezilla_xml(text);
    return parse_winscp_ini(text);
}

// The end of the note about a cut. In front of it stands the group at the limit for an XML file or
// an export, and the session's name for an ini file.
const std::string kTooDeep = ": folders nested deeper than 64 levels were left out";

// 10,000 nested folders (190 KB) read on a small stack in little memory;
// what lies below the limit keeps the group of the folder at the limit.
TEST(SiteFileDepth, DeepFoldersAreCutAtTheLimitAndTheirSitesKept) {
    constexpr std::size_t kLevels = 10'000;
    std::string xml = "<FileZilla3><Servers>";
    for (std::size_t level = 1; level <= kLevels; ++level) {
        // The text right after the opening tag is the folder's name, so each level is called "f"
        // and the elements that follow belong inside it.
        xml += "<Folder>f";
        // Levels 64 and 65 stand on the two sides of the limit: the first site sits in the last
        // folder kept, the second in the first folder cut.
        if (level == 64) xml += xml_server("at64");
        if (level == 65) xml += xml_server("at65");
    }
    xml += xml_server("bottom");
    for (std::size_t level = 1; level <= kLevels; ++level) xml += "</Folder>";
    // This site follows the last closing tag. It comes out without a group only if the reader
    // counts the cut folders on the way up as well as on the way down.
    xml += xml_server("after") + "</Servers></FileZilla3>";
    // Each level takes 9 bytes to open and 9 to close, so 10,000 levels make 180,000 before the
    // sites are added. The check guards the test's input, not the reader.
    ASSERT_GT(xml.size(), 180'000u);

    // The results live outside the lambda, so the thread only fills them and the checks run on the
    // test's own thread after the join.
    ImportResult r;
    std::optional<double> grew;
    on_small_stack([&] { grew = peak_growth_mb([&] { r = parse_filezilla_xml(xml); }); });
    ASSERT_TRUE(r) << r.error();
    const std::string limit = nested_group(64);
    ASSERT_EQ(r->sites.size(), 4u);
    EXPECT_EQ(named(*r, "at64")->group, limit);
    EXPECT_EQ(named(*r, "at65")->group, limit);
    EXPECT_EQ(named(*r, "bottom")->group, limit);
    EXPECT_EQ(named(*r, "after")->group, "");
    // One note covers the whole cut, although 9,936 folders lie below the limit.
    EXPECT_EQ(r->notes, std::vector<std::string>{limit + kTooDeep});
    // A reader that kept the full group text of each open folder would fail this: the lengths 1,
    // 3, 5 and so on add up to 10,000 squared, about 95 MB.
    if (grew) EXPECT_LT(*grew, 32.0) << "MB";
}

// 100,000 nested elements of no known name (700 KB) are walked on a small
// stack, in the group around them.
TEST(SiteFileDepth, DeepUnknownElementsAreWalkedInTheirGroup) {
    constexpr std::size_t kLevels = 100'000;
    std::string xml = "<FileZilla3><Servers><Folder>G";
    for (std::size_t level = 0; level < kLevels; ++level) xml += "<x>";
    xml += xml_server("deep");
    for (std::size_t level = 0; level < kLevels; ++level) xml += "</x>";
    xml += "</Folder></Servers></FileZilla3>";
    // Three bytes to open and four to close each element give 700,000 for 100,000 levels, before
    // the folder and the site around them.
    ASSERT_GT(xml.size(), 700'000u);

    ImportResult r;
    std::optional<double> grew;
    on_small_stack([&] { grew = peak_growth_mb([&] { r = parse_filezilla_xml(xml); }); });
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->sites.size(), 1u);
    // Elements that aren't folders add no level to the group, so the limit of 64 isn't reached at
    // this depth and no note is written.
    EXPECT_EQ(r->sites[0].group, "G");
    EXPECT_TRUE(r->notes.empty());
    if (grew) EXPECT_LT(*grew, 64.0) << "MB";
}

// Every way a group's levels can pile up, in both formats.
TEST(SiteFileDepth, GroupsAreKeptDownToTheLimit) {
    // Below "x" come 100 folders whose name is a single blank, which is trimmed to nothing. Each
    // still takes one level: 64 levels are kept, the "x" and 63 empty names, which joined read as
    // "x" followed by 63 slashes.
    std::string empties = "<FileZilla3><Folder>x";
    for (int i = 0; i < 100; ++i) empties += "<Folder> ";
    empties += xml_server("s");
    for (int i = 0; i < 100; ++i) empties += "</Folder>";
    empties += "</Folder></FileZilla3>";
    // One input with a single site in it: the group that site must end up in and the exact list of
    // notes. `what` only labels a failure.
    struct Case {
        const char* what;
        std::string text;
        std::string group;
        std::vector<std::string> notes;
    };
    // Slashes inside one folder name split it into levels. Below "top" a name of 100 parts
    // therefore has room for 63, which makes 64 together. In an ini section the last part is the
    // session's name and not a level, so 64 parts and a name still fit without a note.
    const std::vector<Case> cases = {
        {"64 levels are kept whole",
         "<FileZilla3><Folder>" + nested_group(63) + "<Folder>g" + xml_server("s") + "</Folder></Folder></FileZilla3>",
         nested_group(63) + "/g",
         {}},
        {"a folder name of 100 levels",
         "<FileZilla3><Folder>" + nested_group(100) + xml_server("s") + "</Folder></FileZilla3>", nested_group(64),
         {nested_group(64) + kTooDeep}},
        {"a name of many levels below a folder",
         "<FileZilla3><Folder>top<Folder>" + nested_group(100) + xml_server("s") + "</Folder></Folder></FileZilla3>",
         "top/" + nested_group(63),
         {"top/" + nested_group(63) + kTooDeep}},
        {"folders without names count as levels", empties, "x" + std::string(63, '/'),
         {"x" + std::string(63, '/') + kTooDeep}},
        {"an ini session 100 levels down", "[Sessions\\" + nested_group(100, "g") + "/name]\nHostName=s.example\n",
         nested_group(64, "g"),
         {"name" + kTooDeep}},
        {"an ini session 64 levels down", "[Sessions\\" + nested_group(64, "g") + "/name]\nHostName=s.example\n",
         nested_group(64, "g"),
         {}},
    };
    for (const Case& c : cases) {
        const ImportResult r = read_site_text(c.text);
        ASSERT_TRUE(r) << c.what << ": " << r.error();
        ASSERT_EQ(r->sites.size(), 1u) << c.what;
        EXPECT_EQ(r->sites[0].group, c.group) << c.what;
        EXPECT_EQ(r->notes, c.notes) << c.what;
    }
}

// A group of 500,000 levels (a list saved before the limit, or typed)
// exports on a small stack, in little memory, down to the limit, and the
// result line says so.
TEST(SiteFileDepth, ADeepGroupIsExportedDownToTheLimitInBoundedMemory) {
    TempFolder tmp;
    const std::string limit = nested_group(64);
    // One level over the limit, then depths at which work or memory growing with the square of the
    // depth would show. At 500,000 levels the group text alone is 999,999 bytes.
    for (const std::size_t levels : {std::size_t{65}, std::size_t{20'000}, std::size_t{500'000}}) {
        // The second site sits exactly at the limit, so after the cut both belong to the same
        // folder.
        const std::vector<SavedSite> sites = {site("deep", "sftp://u@deep.example", nested_group(levels)),
                                              site("limit", "sftp://u@limit.example", limit)};
        ExportedSites e;
        std::optional<double> grew;
        on_small_stack([&] { grew = peak_growth_mb([&] { e = export_filezilla(sites); }); });
        EXPECT_EQ(e.written, 2u) << levels;
        // Folders are indented by two blanks per level, so writing 20,000 levels in full would
        // take over 400 MB for the opening lines alone. With 64 levels the document stays far
        // below this bound.
        EXPECT_LT(e.document.size(), 64u * 1024) << levels;
        std::size_t folders = 0;
        // The blank in the searched text matters: it matches opening tags, which carry an
        // attribute, and passes over the closing ones.
        for (std::size_t at = e.document.find("<Folder "); at != std::string::npos; at = e.document.find("<Folder ", at + 1))
            ++folders;
        // Both sites share one chain of folders. 128 would mean the chain was written once for
        // each site.
        EXPECT_EQ(folders, 64u) << levels;
        if (grew) EXPECT_LT(*grew, 32.0) << levels << " levels, MB";

        const std::string out = tmp.str() + "/deep.xml";
        const auto done = write_site_export(e, out);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(*done, "Exported 2 sites to " + out + ", without passwords. " + limit + kTooDeep + ".") << levels;
        const ImportResult back = import_site_file(out);
        ASSERT_TRUE(back) << back.error();
        ASSERT_EQ(back->sites.size(), 2u);
        for (const SavedSite& s : back->sites) EXPECT_EQ(s.group, limit) << s.name;
        // The cut group is exactly 64 levels deep, so reading the export back doesn't meet the
        // limit a second time.
        EXPECT_TRUE(back->notes.empty());
    }
}

TEST(SiteImport, RemoteDirDecoding) {
    // After the first number comes the length of a prefix, then pairs of a length and a name. In
    // "1 0 4 home 4 user" the prefix is empty, 4 characters give "home", 4 more give "user", and
    // the result is "/home/user". Counting is what lets "a b" keep its blank. A length past the
    // end takes what is left, and one that isn't a number ends the path with the parts read so
    // far.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1 0", ""},
        {"1 0 4 home 4 user", "/home/user"},
        {"1 0 3 a b", "/a b"},
        {"", ""},
        {"1", ""},
        {"1 0 2 é1", "/é1"},         // lengths count characters
        {"1 4 /abc 4 home", "/home"},  // a prefix of four bytes dropped
        {"1 2 é 3 abc", "/abc"},       // the prefix is é's two bytes
        {"1 1 é 3 abc", ""},           // a cut inside a character drops everything
        {"1 0 4 home x 3 abc", "/home"},
        {"1 0 9 ab", "/ab"},
        {"1 x 4 home", "/home"},  // a prefix length that isn't a number drops nothing
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(decode_remote_dir(in), out) << in;
}

TEST(SiteImport, IniSessions) {
    const ImportResult r = import_site_file(kFixtures + "winscp.ini");
    ASSERT_TRUE(r) << r.error();
    const SavedSite* head = named(*r, "head node");
    ASSERT_TRUE(head);
    EXPECT_EQ(head->group, "Render Farm");
    // No user and no port in the address: the port is written only where it differs from the usual
    // one for the kind of server.
    EXPECT_EQ(head->url, "sftp://head.farm");
    EXPECT_EQ(named(*r, "ftps990")->url, "ftps://bo@f.example:990");
    EXPECT_EQ(named(*r, "ftps-explicit")->url, "ftps://g.example");
    EXPECT_EQ(named(*r, "dav-plain")->url, "dav://d.example/dav/My Files");
    EXPECT_EQ(named(*r, "dav-tls")->url, "davs://d.example");
    // This session is passed over in silence: it isn't among the sites, and the notes below don't
    // mention it either.
    EXPECT_FALSE(named(*r, "Default Settings"));
    EXPECT_EQ(r->notes, (std::vector<std::string>{"s3: a kind of server Quillaton doesn't connect to (S3)",
                                                 "empty: no server address",
                                                 "user:colon: an address Quillaton can't read"}));
    for (const SavedSite& s : r->sites) EXPECT_EQ(s.url.find("A35C"), std::string::npos);
}

TEST(SiteImport, IniDetails) {
    // A later key replaces an earlier one; keys are case-sensitive; lines
    // before the first session are ignored.
    const ImportedSites r = parse_winscp_ini(
        "HostName=outside\n[Sessions\\a]\nHostName=one\nhostname=lower\nHostName = two \nPortNumber=+22\n"
        "[Other]\nHostName=ignored\n[Sessions\\]\nHostName=unnamed\n");
    // Two sites come from four sections and loose keys: "a" and the session with an empty name.
    // "[Other]" isn't a session, and it also ends "a", so its HostName doesn't replace the one
    // read before.
    ASSERT_EQ(r.sites.size(), 2u);
    // Blanks around the key and the value are trimmed, so the third spelling is the one that
    // replaces "one". "+22" reads as 22, the usual SFTP port, and is left out of the address.
    // Without a protocol key a session counts as SFTP.
    EXPECT_EQ(r.sites[0].url, "sftp://two");
    EXPECT_EQ(r.sites[1].name, "");
    EXPECT_EQ(r.sites[1].url, "sftp://unnamed");
    EXPECT_TRUE(r.notes.empty());

    // An escape that is cut short or isn't hexadecimal stays as written. Decoded bytes are read
    // together as UTF-8: "%c3%a9" becomes one character, while "%ff" alone isn't valid and becomes
    // the replacement character U+FFFD.
    const std::vector<std::pair<std::string, std::string>> escapes = {
        {"Render%20Farm/head%20node", "Render Farm/head node"}, {"%41", "A"}, {"a%", "a%"}, {"a%4", "a%4"},
        {"%zz", "%zz"}, {"%c3%a9", "é"}, {"%ff", "\xEF\xBF\xBD"}};
    for (const auto& [in, out] : escapes) EXPECT_EQ(percent_decode_text(in), out) << in;
}

TEST(SiteImport, ChosenFilesThatAreNeither) {
    TempFolder tmp;
    const std::string plain = tmp.str() + "/notes.txt";
    // Neither a "<" at the start nor a session section, so no parser claims it.
    write_all(plain, "  just words\n");
    const ImportResult r = import_site_file(plain);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), plain + " isn't a FileZilla site file or a WinSCP.ini.");

    const ImportResult missing = import_site_file(tmp.str() + "/gone.xml");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("Couldn't read " + tmp.str() + "/gone.xml: ")) << missing.error();

    const std::string latin = tmp.str() + "/latin.ini";
    // The byte E9 alone isn't valid UTF-8. The whole file is refused as unreadable; the session
    // isn't imported with a damaged name.
    write_all(latin, "[Sessions\\caf\xE9]\nHostName=h\n");
    const ImportResult bad = import_site_file(latin);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().starts_with("Couldn't read ")) << bad.error();
}

TEST(SiteImport, MergeSkipsWhatIsThereAndCountsWhatWasAdded) {
    std::vector<SavedSite> sites = {site("a", "sftp://h")};
    // Name and address together decide. The first is in the list already, its other group
    // notwithstanding; "b" is added once and its twin then meets it; the last has a known name but
    // another address. That makes 2 added and 3 in the list.
    const std::vector<SavedSite> imported = {site("a", "sftp://h", "other group"), site("b", "sftp://h"),
                                             site("b", "sftp://h"), site("a", "ftp://h")};
    EXPECT_EQ(merge_imported_sites(sites, imported), 2u);
    ASSERT_EQ(sites.size(), 3u);
    // The site that was there keeps its own empty group; "other group" from the import isn't
    // copied over it.
    EXPECT_EQ(sites[0].group, "");

    // A second import of the same file adds nothing and says so.
    std::string status, error = "old error";
    const ImportResult once = import_site_file(kFixtures + "farm.xml");
    std::vector<SavedSite> list;
    // A success clears an error left from an earlier try, so the two lines don't contradict each
    // other.
    apply_import_result(once, list, status, error);
    EXPECT_TRUE(error.empty());
    EXPECT_TRUE(status.starts_with("Imported 3 sites. Passwords aren't brought across: you're asked on the first "
                                   "connection, and Remember keeps them in the keychain. Left out: bucket: "))
        << status;
    apply_import_result(once, list, status, error);
    EXPECT_TRUE(status.starts_with("Imported 0 sites. ")) << status;
    // With one site the noun is singular, and without notes the "Left out" part is missing
    // altogether.
    EXPECT_EQ(import_success_text(1, {}), "Imported 1 site. Passwords aren't brought across: you're asked on the "
                                          "first connection, and Remember keeps them in the keychain.");

    // An error keeps the result line and the list.
    status = "kept";
    apply_import_result(ImportResult(std::unexpected(std::string("boom"))), list, status, error);
    EXPECT_EQ(status, "kept");
    EXPECT_EQ(error, "boom");
    EXPECT_EQ(list.size(), 3u);
}

// The merge as first written: each imported site against every site in
// the list, those appended by the same merge included.
std::size_t pairwise_merge(std::vector<SavedSite>& sites, const std::vector<SavedSite>& imported) {
    std::size_t added = 0;
    for (const SavedSite& site : imported) {
        // The range is taken anew for each imported site, so it covers those added earlier in this
        // loop. That is how the second of two equal sites in one import is skipped.
        const bool known = std::any_of(sites.begin(), sites.end(),
                                       [&](const SavedSite& s) { return s.name == site.name && s.url == site.url; });
        if (known) continue;
        sites.push_back(site);
        ++added;
    }
    return added;
}

TEST(SiteMerge, KeepsWhatComparingEveryPairKept) {
    // Same name and address as the listed site but different in three other fields, which must not
    // make it count as new.
    SavedSite noted = site("a", "sftp://h", "G");
    noted.notes = "other notes";
    noted.key = "/k";
    struct Case {
        const char* what;
        std::vector<SavedSite> list, imported;
    };
    // The case of joined texts guards against a lookup key made by putting name and address
    // together: "ab" with "c", "a" with "bc" and "abc" with nothing would then be one and the
    // same, and two sites would be lost.
    std::vector<Case> cases = {
        {"same name and address, other group, notes and key", {site("a", "sftp://h")}, {noted}},
        {"same name, other host", {site("a", "sftp://h")}, {site("a", "sftp://k")}},
        {"same address, other name", {site("a", "sftp://h")}, {site("b", "sftp://h")}},
        {"twice in one file, the first kept", {}, {site("b", "sftp://h", "1"), site("b", "sftp://h", "2")}},
        {"texts that read alike once joined", {site("ab", "c")}, {site("a", "bc"), site("ab", "c"), site("abc", "")}},
        {"empty names", {site("", "sftp://h")}, {site("", "sftp://h"), site("", "sftp://k")}},
        {"letter case counts", {site("A", "sftp://H")}, {site("a", "sftp://H"), site("A", "sftp://h")}},
        {"the file's order is kept", {}, {site("z", "1"), site("y", "1"), site("x", "1"), site("y", "1"), site("z", "1")}},
        {"a list that holds a site twice", {site("a", "h"), site("a", "h")}, {site("a", "h"), site("b", "h")}},
        {"nothing to import", {site("a", "h")}, {}},
    };
    // Many sites over few names and addresses, so most meet another.
    std::mt19937 random(53);
    auto some_site = [&] {
        // Six names and five addresses allow 30 different pairs, so nearly all of the 3,000
        // imports meet a site that is known. The group varies as well but doesn't make a site new.
        // Compilers may evaluate these arguments in different orders, which changes the data but
        // not the comparison, as both merges get the same input.
        return site(std::string(1, char('a' + random() % 6)), "sftp://h" + std::to_string(random() % 5),
                    std::to_string(random() % 3));
    };
    Case many{"many sites", {}, {}};
    for (int i = 0; i < 40; ++i) many.list.push_back(some_site());
    for (int i = 0; i < 3000; ++i) many.imported.push_back(some_site());
    cases.push_back(std::move(many));

    for (const Case& c : cases) {
        // Each merge gets its own copy of the list, so neither sees what the other has added.
        std::vector<SavedSite> merged = c.list, expected = c.list;
        EXPECT_EQ(merge_imported_sites(merged, c.imported), pairwise_merge(expected, c.imported)) << c.what;
        // Equal counts aren't enough: the resulting lists must also agree site by site and in the
        // same order.
        EXPECT_EQ(merged, expected) << c.what;
    }
}

TEST(SiteImport, TheUsersOwnFilesAreFoundInTheirFolders) {
    TempFolder tmp;
    // The variables are set so that the search looks only below the temporary folder, and a
    // FileZilla or WinSCP setup of whoever runs the tests doesn't change the result.
    testing::ScopedEnv appdata("APPDATA", std::nullopt);
    testing::ScopedEnv home("HOME", tmp.str());
    testing::ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_FALSE(filezilla_site_path());
    const ImportResult none = import_winscp();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "WinSCP's sites weren't found on this computer. If WinSCP keeps them in a file, choose "
                            "From a File… and pick WinSCP.ini.");

    fs::create_directories(tmp.path() / ".filezilla");
    write_all(tmp.str() + "/.filezilla/sitemanager.xml", "<FileZilla3/>");
    // The older place is used as long as it is the only one that holds a file.
    EXPECT_EQ(filezilla_site_path(), tmp.str() + "/.filezilla/sitemanager.xml");
    fs::create_directories(tmp.path() / ".config/filezilla");
    write_all(tmp.str() + "/.config/filezilla/sitemanager.xml", "<FileZilla3/>");
    // Both files exist by now, so this shows that the one below .config comes first.
    EXPECT_EQ(filezilla_site_path(), tmp.str() + "/.config/filezilla/sitemanager.xml");

    fs::copy_file(kFixtures + "winscp.ini", tmp.path() / ".winscp.ini");
    const ImportResult found = import_winscp();
    ASSERT_TRUE(found) << found.error();
    EXPECT_TRUE(named(*found, "head node"));
}

TEST(SiteExport, EmptyListIsHeadAndFoot) {
    const ExportedSites e = export_filezilla({});
    EXPECT_EQ(e.document,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileZilla3 version=\"3.66.0\" platform=\"Quillaton\">\n"
              "<Servers>\n</Servers>\n</FileZilla3>\n");
    EXPECT_TRUE(e.left_out.empty());
    TempFolder tmp;
    const auto done = write_site_export(e, tmp.str() + "/out.xml");
    ASSERT_TRUE(done) << done.error();
    // An empty list is still written to a file and reported as a success with 0 sites.
    EXPECT_EQ(*done, "Exported 0 sites to " + tmp.str() + "/out.xml, without passwords.");
}

TEST(SiteExport, ElementsPerKind) {
    SavedSite keyed = site("keyed", "sftp://u@h.example/data/shots");
    keyed.key = "/home/u/.ssh/id_ed25519";
    keyed.local_dir = "/mnt/local";
    SavedSite quoted = site("a & <b> \"c\" 'd'", "ftp://h2", "G");
    // A carriage return would be folded into the line feed by an XML reader, so it has to be
    // written as a character reference. The byte 01 isn't allowed in XML 1.0 and is dropped, as
    // the Comments element expected below shows.
    quoted.notes = "line\r\nnext\x01";
    const std::vector<SavedSite> sites = {keyed, site("", "ftps://x@f.example:990"), site("plain", "ftps://g.example"),
                                          quoted, site("dav one", "dav://d.example"), site("", "davs://e@d2.example"),
                                          site("ünï", "sftp://h3/é")};
    const ExportedSites e = export_filezilla(sites);
    // WebDAV sites are reported instead of written. One without a name is listed by its user and
    // host.
    EXPECT_EQ(e.left_out, (std::vector<std::string>{"dav one", "e@d2.example"}));
    EXPECT_EQ(e.written, 5u);
    const std::string& d = e.document;
    // The address names no port, yet the element carries 22 for SFTP. A key file goes with
    // Logontype 5, and the folder /data/shots becomes a length and a name for each part: 4 for
    // "data", 5 for "shots".
    EXPECT_NE(d.find("  <Server><Host>h.example</Host><Port>22</Port><Protocol>1</Protocol><Type>0</Type><User>u</User>"
                     "<Logontype>5</Logontype><Keyfile>/home/u/.ssh/id_ed25519</Keyfile><Name>keyed</Name>"
                     "<Comments></Comments><LocalDir>/mnt/local</LocalDir>"
                     "<RemoteDir>1 0 4 data 5 shots</RemoteDir></Server>\n"),
              std::string::npos)
        << d;
    EXPECT_NE(d.find("<Host>f.example</Host><Port>990</Port><Protocol>3</Protocol>"), std::string::npos);
    // A site without a name is written under its user and host, so the file holds no empty Name
    // for it.
    EXPECT_NE(d.find("<Name>x@f.example</Name>"), std::string::npos);
    // FTPS without a port becomes Protocol 4 on 21, where port 990 above gives Protocol 3. Without
    // a user the Logontype is 0.
    EXPECT_NE(d.find("<Host>g.example</Host><Port>21</Port><Protocol>4</Protocol><Type>0</Type><User></User>"
                     "<Logontype>0</Logontype>"),
              std::string::npos);
    EXPECT_NE(d.find("<Name>a &amp; &lt;b&gt; &quot;c&quot; 'd'</Name><Comments>line&#13;\nnext</Comments>"),
              std::string::npos);
    // The length is 1 because characters are counted, although "é" takes two bytes in UTF-8. The
    // import counts the same way.
    EXPECT_NE(d.find("<RemoteDir>1 0 1 é</RemoteDir>"), std::string::npos);
    EXPECT_EQ(d.find("d.example"), std::string::npos);
    // An SFTP site without a user is written with this computer's user.
    EXPECT_NE(d.find("<Host>h3</Host><Port>22</Port><Protocol>1</Protocol><Type>0</Type><User>" +
                     std::string(default_user_name().empty() ? "" : default_user_name())),
              std::string::npos);
    // Whatever is written, a reader takes it.
    pugi::xml_document doc;
    EXPECT_TRUE(doc.load_string(d.c_str()));

    TempFolder tmp;
    const auto done = write_site_export(e, tmp.str() + "/s.xml");
    ASSERT_TRUE(done);
    EXPECT_EQ(*done, "Exported 5 sites to " + tmp.str() +
                         "/s.xml, without passwords. Left out (FileZilla has no WebDAV): dav one, e@d2.example.");
}

TEST(SiteExport, GroupsBecomeNestedFoldersEachWrittenOnce) {
    // The nested group comes first in the list and its parent later, so the order of the output
    // can't simply follow the input.
    const std::vector<SavedSite> sites = {site("n1", "sftp://n1", "Render Farm/Nodes"), site("top", "sftp://t"),
                                          site("h", "sftp://h", "Render Farm"), site("two", "sftp://two", "Render Farm 2"),
                                          site("odd", "sftp://odd", "/Render Farm//Nodes/")};
    const ExportedSites e = export_filezilla(sites);
    // Sites without a group come before the first folder, even though this one is second in the
    // list.
    const std::string expected_tail =
        "<Servers>\n"
        "  <Server><Host>t</Host>";
    EXPECT_NE(e.document.find(expected_tail), std::string::npos) << e.document;
    // The line break at the end of the searched text keeps "Render Farm" from matching "Render
    // Farm 2".
    const std::size_t farm = e.document.find("  <Folder expanded=\"1\">Render Farm\n");
    const std::size_t h = e.document.find("    <Server><Host>h</Host>");
    const std::size_t nodes = e.document.find("    <Folder expanded=\"1\">Nodes\n");
    const std::size_t n1 = e.document.find("      <Server><Host>n1</Host>");
    const std::size_t odd = e.document.find("      <Server><Host>odd</Host>");
    const std::size_t two = e.document.find("  <Folder expanded=\"1\">Render Farm 2\n");
    ASSERT_NE(farm, std::string::npos) << e.document;
    // These positions must rise one after the other. If the entry for h, nodes, n1 or odd is
    // missing, its position is npos, the largest value there is, and the comparison with the next
    // one fails.
    EXPECT_LT(farm, h);
    EXPECT_LT(h, nodes);
    EXPECT_LT(nodes, n1);
    EXPECT_LT(n1, odd);  // a group with empty parts joins the group it names
    EXPECT_LT(odd, two);
    // The search starts past the name found first, which ends its tag 22 bytes after `farm`.
    // Another hit would mean the same folder had been opened twice.
    EXPECT_EQ(e.document.find(">Render Farm\n", farm + 30), std::string::npos);
    EXPECT_EQ(e.written, 5u);
}

// Sub-folders come in the order their names first appear in the groups'
// byte order, where "a b" sorts between "a" and "a/x".
TEST(SiteExport, FoldersFollowTheGroupsByteOrder) {
    std::vector<SavedSite> sites;
    for (const char* group : {"a/x/y", "b/c", "ab", "a/x", "a b", "", "a", "a/b", "a!/z"})
        sites.push_back(site(std::string("in ") + group, "ftp://h", group));
    // Builds the one line expected for a site in `group`, indented by two blanks per level. The
    // address has neither user nor path, hence the empty User and RemoteDir and the Logontype 0.
    auto in = [](int depth, std::string_view group) {
        return std::string(depth * 2, ' ') +
               "<Server><Host>h</Host><Port>21</Port><Protocol>0</Protocol><Type>0</Type><User></User><Logontype>0"
               "</Logontype><Name>in " +
               std::string(group) + "</Name><Comments></Comments><RemoteDir></RemoteDir></Server>\n";
    };
    auto open = [](int depth, std::string_view name) {
        return std::string(depth * 2, ' ') + "<Folder expanded=\"1\">" + std::string(name) + "\n";
    };
    auto close = [](int depth) { return std::string(depth * 2, ' ') + "</Folder>\n"; };
    // In byte order the groups are "", "a", "a b", "a!/z", "a/b", "a/x", "a/x/y", "ab" and "b/c",
    // since blank and "!" sort before "/". The sub-folders of "a" are thus separated from it by
    // two other groups, and still must be written inside it before it closes.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FileZilla3 version=\"3.66.0\" platform=\"Quillaton\">\n"
        "<Servers>\n" +
        in(1, "") +                                                                          //
        open(1, "a") + in(2, "a") +                                                          //
        open(2, "b") + in(3, "a/b") + close(2) +                                             //
        open(2, "x") + in(3, "a/x") + open(3, "y") + in(4, "a/x/y") + close(3) + close(2) +  //
        close(1) +                                                                           //
        open(1, "a b") + in(2, "a b") + close(1) +                                           //
        open(1, "a!") + open(2, "z") + in(3, "a!/z") + close(2) + close(1) +                 //
        open(1, "ab") + in(2, "ab") + close(1) +                                             //
        open(1, "b") + open(2, "c") + in(3, "b/c") + close(2) + close(1) +                   //
        "</Servers>\n</FileZilla3>\n";
    EXPECT_EQ(export_filezilla(sites).document, expected);
}

TEST(SiteExport, ReadBackGivesTheSameSites) {
    // The blanks around the name and the notes are there to be lost: the import trims both, so
    // this site comes back as "Alpha" with "notes".
    SavedSite a = site("  Alpha  ", "sftp://u@a.example:2222/home/u", "Clients/Acme");
    a.key = "/k/id";
    a.local_dir = "/mnt/a";
    a.notes = " notes ";
    const std::vector<SavedSite> sites = {a, site("b", "ftp://b.example/pub", "Clients"),
                                          site("", "ftps://c@c.example:990"), site("d", "sftp://d.example")};
    TempFolder tmp;
    const std::string out = tmp.str() + "/back.xml";
    ASSERT_TRUE(write_site_export(export_filezilla(sites), out));
    const ImportResult back = import_site_file(out);
    ASSERT_TRUE(back) << back.error();
    ASSERT_EQ(back->sites.size(), 4u);
    EXPECT_TRUE(back->notes.empty());
    const SavedSite* alpha = named(*back, "Alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->url, "sftp://u@a.example:2222/home/u");
    EXPECT_EQ(alpha->group, "Clients/Acme");
    EXPECT_EQ(alpha->key, a.key);
    EXPECT_EQ(alpha->local_dir, a.local_dir);
    EXPECT_EQ(alpha->notes, "notes");
    EXPECT_EQ(named(*back, "b")->url, "ftp://b.example/pub");
    EXPECT_EQ(named(*back, "b")->group, "Clients");
    // The site had no name when it was exported. It comes back with the user and host that the
    // export wrote in its place.
    EXPECT_EQ(named(*back, "c@c.example")->url, "ftps://c@c.example:990");
    const SavedSite* d = named(*back, "d");
    ASSERT_TRUE(d);
    // An SFTP site without a user is exported with this computer's user, so its address gains that
    // name on the way back. Where no user name is known it stays as it was.
    const std::string me = default_user_name();
    EXPECT_EQ(d->url, me.empty() ? "sftp://d.example" : "sftp://" + me + "@d.example");
}

TEST(SiteExport, AFailedWriteKeepsTheEarlierExport) {
    TempFolder tmp;
    const std::string out = tmp.str() + "/sites.xml";
    // Known content at the target path, to tell an untouched file from one that was emptied or
    // half written.
    write_all(out, "earlier");
    // A folder at the path: nothing written.
    fs::create_directory(tmp.path() / "folder.xml");
    const auto refused = write_site_export(export_filezilla({}), tmp.str() + "/folder.xml");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().starts_with("Couldn't write " + tmp.str() + "/folder.xml: ")) << refused.error();
    // A folder that can't be written: the earlier file is untouched.
    if (::geteuid() != 0) {
        ::chmod(tmp.str().c_str(), 0555);
        // Only the folder is made read-only; the file in it could still be opened and overwritten.
        // That the export fails here shows that it needs to create a new file in the folder and
        // doesn't write over the old one. The check is skipped for root, whom these permission
        // bits don't stop.
        EXPECT_FALSE(write_site_export(export_filezilla({site("a", "sftp://a")}), out));
        ::chmod(tmp.str().c_str(), 0755);
        EXPECT_EQ(read_all(out), "earlier");
    }
    // The same path is written once the folder's permissions are back, so the failure before has
    // left nothing that blocks a later export.
    EXPECT_TRUE(write_site_export(export_filezilla({}), out));
    EXPECT_NE(read_all(out), "earlier");
    // Neither the failed saves nor the successful one may leave a temporary file behind in the
    // folder.
    for (const auto& entry : fs::directory_iterator(tmp.path()))
        EXPECT_EQ(entry.path().filename().string().find(".vornik-save-"), std::string::npos);
}

}  // namespace
}  // namespace quill
