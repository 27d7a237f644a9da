// The saved workspace records: their exact texts both ways, a round trip of
// a record with every field changed, and one table of what the lenient
// reader keeps, leaves out and refuses.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "base/utf8.hpp"
#include "saved/custom.hpp"
#include "saved/files.hpp"
#include "settings/record.hpp"

namespace quill {
namespace {

// These texts are literals or joined from literals, never taken from the records, so a changed
// default, field name or field order shows up as a mismatch. The smaller ones are pieces of the
// larger: kPane appears twice in kDesk and once more in kFiles, and kDock appears in both. The
// strings are built from top to bottom at start-up, so a piece has to be defined above the text
// that uses it.
const std::string kPane = "(tabs:[],active:0,sort:Name,reversed:false,view:Details)";
const std::string kDock = "(open:false,height:320.0,maximised:false,follow:Folder,pinned:None,sunburst:false)";
const std::string kTransfers = "(at_once:2,panel_height:190.0)";
const std::string kPlayer = "(cache_gb:0.0,fps:24.0,ends:Loop,scale:1,view:Auto,lut:None)";
// The remote desk has defaults of its own: last_split is Single, split_ratio 0.0 and preview_width
// 0.0, while the main record in kFiles has Vertical, 0.5 and 300.0. Keep the two sets apart when
// editing either text.
const std::string kDesk = "(first:" + kPane + ",second:" + kPane +
                          ",two:false,split:Single,last_split:Single,split_ratio:0.0,preview:false,preview_width:0.0,"
                          "dock:" + kDock + ",transfers:" + kTransfers + ")";
const std::string kFiles =
    "(workspace:Files,tabs:[],active:0,pinned:[],favourites:[],servers:[],sites:[],sequences:true,searches:[],"
    "apps:[],player:" + kPlayer + ",recent:[],recent_servers:[],sort:Name,reversed:false,show_hidden:false,"
    "sidebar_width:210.0,density:Comfortable,col_widths:(92.0,150.0,150.0),dock:" + kDock +
    ",split:Single,last_split:Vertical,split_ratio:0.5,second:" + kPane +
    ",preview:false,preview_width:300.0,view:Details,icon_size:96.0,remember_looks:true,folder_looks:[],"
    "base_look:None,remote_desk:" + kDesk + ",reconnect_shares:[])";

// One value, the text it is written as, and whether that text reads back
// to the same value with nothing stepped over.
struct TextCase {
    std::string label;
    // Both callables hide the record type, so cases for different records fit in one vector; the
    // type and the value live only in the closures that text_case builds.
    std::function<RecordResult<std::string>()> write;
    std::function<bool(std::string_view)> reads_back;
    std::string expected;
};

// T is deduced from the value, so the type that wrote the text is also the one used to read it. T
// has to be copyable and comparable with ==.
template <class T>
TextCase text_case(std::string label, T value, std::string expected) {
    return TextCase{std::move(label), [value] { return to_record_text(value); },
                    [value](std::string_view text) {
                        auto read = read_lenient_text<T>(text);
                        // The order of the && matters: read is tested before it is dereferenced,
                        // so a failed read gives false. The left_out test is needed besides the
                        // comparison, since a skipped part could leave a default that happens to
                        // equal the value.
                        return read && read->notes.left_out == 0 && read->value == value;
                    },
                    std::move(expected)};
}

TEST(SavedTexts, DefaultsAndExamplesAreWrittenExactlyAndReadBack) {
    const std::vector<TextCase> cases{
        text_case("files record", FilesPrefs{}, kFiles),
        text_case("remote desk", DeskSave{}, kDesk),
        text_case("dock", DockPrefs{}, kDock),
        text_case("transfers", TransferPrefs{}, kTransfers),
        text_case("player", PlayerPrefs{}, kPlayer),
        text_case("custom filter", CustomPrefs{},
                  "(recent:[],presets:[],case_sensitive:false,match_all:false,mode:Highlight)"),
        text_case("custom filter with a pattern and a preset",
                  CustomPrefs{{"*.exr"}, {Preset{"EXR", "*.exr"}}, false, false, FilterMode::Highlight},
                  R"((recent:["*.exr"],presets:[(name:"EXR",pattern:"*.exr")],case_sensitive:false,)"
                  R"(match_all:false,mode:Highlight))"),
        text_case("pane", PaneSave{{Location::computer(), Location::folder("/home/ana/Work")}, 1, FSort::Size, true,
                                   FView::Icons},
                  R"((tabs:[Computer,Dir("/home/ana/Work")],active:1,sort:Size,reversed:true,view:Icons))"),
        // The notation writes the variant None raw (it is also the word for
        // an absent value); the bare name reads too (see the decode table).
        text_case("folder look", std::vector<std::pair<std::string, FolderLook>>{
                                     {"/home/ana/Photos", {FView::Gallery, FSort::Modified, true, FGroup::None}}},
                  R"([("/home/ana/Photos",(view:Gallery,sort:Modified,reversed:true,group:r#None))])"),
        text_case("site", SavedSite{}, R"((name:"",url:"",key:None,group:"",favourite:false,notes:"",)"
                                       R"(allow_insecure:false,local_dir:None,last_used:0))"),
        text_case("app", UserApp{}, R"((name:"",exe:"",args:["{file}"],types:[]))"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto text = c.write();
        // A failed write leaves no text to dereference, so this ends the whole test and the rows
        // after it don't run. The two checks below only record a failure and let the loop go on.
        ASSERT_TRUE(text.has_value()) << text.error().message;
        EXPECT_EQ(*text, c.expected);
        EXPECT_TRUE(c.reads_back(*text));
    }
    // The files record holds its 33 field names in their order.
    constexpr auto fields = RecordFields<FilesPrefs>::fields();
    // A field added to or taken from FilesPrefs stops the build here; this number, the count after
    // the loop, kFiles and changed_record then need the same change.
    static_assert(std::tuple_size_v<std::remove_const_t<decltype(fields)>> == 33);
    std::size_t at = 0;
    std::size_t count = 0;
    record_detail::for_each_indexed(fields, [&](auto, const auto& f) {
        // Each search starts at the place of the previous field, so a name that moved in front of
        // it may no longer be found. The start also picks the right one of several matches: view:
        // stands inside the player too, but the search for it begins at preview_width and so lands
        // on the record's own.
        const auto found = kFiles.find(std::string(f.name) + ":", at);
        EXPECT_NE(found, std::string::npos) << f.name;
        // A missing name leaves the position alone, so one failure does not spread to the fields
        // after it.
        if (found != std::string::npos) at = found;
        ++count;
    });
    EXPECT_EQ(count, 33u);
}

// A record with every field away from its default, paths holding bytes that
// need escapes and one that is not UTF-8.
FilesPrefs changed_record() {
    // Quotes, a backslash and a line break need escapes, the accented and the three-byte
    // characters are valid UTF-8, and the byte FF never occurs in UTF-8. In a C++ literal a hex
    // escape swallows any hex digits that follow, so the character after one has to be something
    // else, like the space after \xFF.
    const std::string odd = "/home/ana/\"quoted\" back\\slash\nline \xC3\xA9t\xC3\xA9 \xE6\x97\xA5 \xFF end";
    FilesPrefs p;
    p.workspace = Workspace::Remote;
    p.tabs = {Location::computer(), Location::folder(odd), Location::folder("/home/ana/Work")};
    // The largest 64-bit value, with only three tabs in the list: the round trip wants it back
    // unchanged, so reading does not clamp the index to the number of tabs. Code that indexes with
    // it has to check the range itself.
    p.active = std::numeric_limits<std::uint64_t>::max();
    p.pinned = {odd, "/srv"};
    p.favourites = {FavGroup{"Work", {Fav{"Shots \"A\"", odd}, Fav{"", "/home/ana"}}, true}, FavGroup{"Empty", {}, false}};
    p.servers = {"sftp://ana@host:2222/home/\xFF"};
    // The two sites cover both states of the optional key and local_dir, and both ends of the
    // signed 64-bit last_used. The minimum is the harder end: its digits without the sign,
    // 9223372036854775808, do not fit the type, so they can't be read first and negated
    // afterwards.
    p.sites = {SavedSite{"Box", "sftp://ana@box/", odd, "Work/Render", true, "notes\n\"quoted\"\\", true, odd,
                         std::numeric_limits<std::int64_t>::min()},
               SavedSite{"Later", "ftp://h/", std::nullopt, "", false, "", false, std::nullopt,
                         std::numeric_limits<std::int64_t>::max()}};
    p.sequences = false;
    p.searches = {SavedSearch{"*.exr in shots", odd, "*.exr"}};
    p.apps = {UserApp{"Viewer", "/usr/bin/\xFFview", {"--open", "x={file}"}, {".EXR", "folder"}},
              UserApp{"Bare", "/bin/true", {}, {}}};
    // 23.976 has no exact float, so it has to be written with enough digits to read back as the
    // very same float. 4294967295 is the largest value that 32 bits hold.
    p.player = PlayerPrefs{2.5f, 23.976f, Ends::PingPong, 4294967295u, View::Rec709, odd};
    p.recent = {odd, "/tmp"};
    p.recent_servers = {"sftp://box/\xFF"};
    p.sort = FSort::Modified;
    p.reversed = true;
    p.show_hidden = true;
    p.sidebar_width = 1e-5f;
    p.density = Density::Compact;
    p.col_widths = {1e16f, 23.976f, 0.5f};
    p.dock = DockPrefs{true, 1e16f, true, Follow::Pinned, odd, true};
    p.split = Split::Horizontal;
    // Both split fields are Horizontal because their defaults are Single and Vertical; either of
    // those, used for both, would leave one field unchanged.
    p.last_split = Split::Horizontal;
    p.split_ratio = 0.25f;
    p.second = PaneSave{{Location::folder(odd)}, 7, FSort::Type, true, FView::Columns};
    p.preview = true;
    p.preview_width = 450.5f;
    p.view = FView::Gallery;
    p.icon_size = 256.0f;
    p.remember_looks = false;
    p.folder_looks = {{odd, FolderLook{FView::Icons, FSort::Size, true, FGroup::Size}},
                      {"/a", FolderLook{FView::Details, FSort::Name, false, FGroup::None}}};
    p.base_look = FolderLook{FView::Columns, FSort::Type, true, FGroup::Modified};
    p.remote_desk = DeskSave{PaneSave{{Location::folder("sftp://box/\xFF")}, 0, FSort::Size, false, FView::Icons},
                             PaneSave{{Location::computer()}, 3, FSort::Type, true, FView::Gallery},
                             true,
                             Split::Vertical,
                             Split::Horizontal,
                             0.94f,
                             true,
                             50.5f,
                             DockPrefs{true, 140.0f, false, Follow::Selection, std::nullopt, true},
                             TransferPrefs{255, 250.0f}};
    // The percent escapes are plain characters to the record: they come back as %C3%A9, not as the
    // letter they stand for.
    p.reconnect_shares = {"smb://nas/media", "smb://127.0.0.1:4450/caf%C3%A9"};
    return p;
}

TEST(SavedTexts, AFullyChangedRecordWritesReadsAndWritesTheSame) {
    const FilesPrefs p = changed_record();
    // One changed field is enough to pass this check, so it only guards against a wholly default
    // record. A new field needs its own changed value in changed_record before the round trip
    // covers it.
    ASSERT_NE(p, FilesPrefs{});
    auto text = to_record_text(p);
    ASSERT_TRUE(text.has_value()) << text.error().message;
    // The byte that is not UTF-8 is written as an escape, so the text is.
    EXPECT_TRUE(is_valid_utf8(*text));
    EXPECT_NE(text->find(R"(\xff end")"), std::string::npos);
    EXPECT_NE(text->find("last_used:-9223372036854775808"), std::string::npos);
    EXPECT_NE(text->find("last_used:9223372036854775807"), std::string::npos);
    EXPECT_NE(text->find("at_once:255"), std::string::npos);
    EXPECT_NE(text->find("col_widths:(1e16,23.976,0.5)"), std::string::npos);
    EXPECT_NE(text->find("sidebar_width:1e-5"), std::string::npos);
    auto read = read_lenient_text<FilesPrefs>(*text);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(read->notes.left_out, 0u) << read->notes.first;
    EXPECT_EQ(read->value, p);
    auto again = to_record_text(read->value);
    ASSERT_TRUE(again.has_value());
    // Comparing the texts as well catches what == can't see, such as 0.0 against -0.0, which are
    // equal as floats but not as text.
    EXPECT_EQ(*again, *text);

    // The reader must not tidy up: the spaces around the first pattern, two presets of the same
    // name and a preset with two empty texts all have to come back, in the same order.
    const CustomPrefs c{{"  spaced ", "\xFF*.dpx", "a\"b\\c\nd"},
                        {Preset{"EXR", "*.exr"}, Preset{"EXR", "dup"}, Preset{"", ""}},
                        true,
                        true,
                        FilterMode::Only};
    auto ctext = to_record_text(c);
    ASSERT_TRUE(ctext.has_value());
    auto cread = read_lenient_text<CustomPrefs>(*ctext);
    ASSERT_TRUE(cread.has_value()) << cread.error().message;
    EXPECT_EQ(cread->notes.left_out, 0u);
    EXPECT_EQ(cread->value, c);
    EXPECT_EQ(to_record_text(cread->value).value_or(""), *ctext);
}

// --- the decode table ---------------------------------------------------------

enum class Outcome {
    Read,     // read whole
    LeftOut,  // read, with parts stepped over
    Fails,    // too broken: the defaults
};

// The check is one closure without a result, as gtest's ASSERT macros need a function returning
// void. The record type is hidden inside it, so rows for different records share one table.
struct DecodeCase {
    std::string label;
    std::function<void()> check;
};

// Reads `text` as T: the outcome, the value read and, for the last two
// outcomes, a part of the (first) reason. What was read must write back to
// a text that reads whole to the same value.
template <class T>
DecodeCase decode(std::string label, std::string text, Outcome outcome, T expected = T{},
                  std::string reason = {}) {
    // Copies everything by value, because the check runs after this call has returned. A row that
    // gives no expected value, or just {}, has to name T itself, as decode<FilesPrefs>(...) does,
    // since T can't be deduced from either.
    return DecodeCase{label, [=] {
                          auto read = read_lenient_text<T>(text);
                          if (outcome == Outcome::Fails) {
                              ASSERT_FALSE(read.has_value());
                              // An empty reason is found at position 0 of any message, so a row
                              // without one only asks that the read fails. The expected value
                              // plays no part in this branch.
                              EXPECT_NE(read.error().message.find(reason), std::string::npos)
                                  << read.error().message;
                              return;
                          }
                          ASSERT_TRUE(read.has_value()) << read.error().message;
                          EXPECT_EQ(read->value, expected);
                          if (outcome == Outcome::Read) {
                              EXPECT_EQ(read->notes.left_out, 0u) << read->notes.first;
                          } else {
                              // The row fixes that something was left out and why, not how many
                              // parts: only the first reason is looked at.
                              EXPECT_GT(read->notes.left_out, 0u);
                              EXPECT_NE(read->notes.first.find(reason), std::string::npos) << read->notes.first;
                          }
                          // This runs for partly read records too. Their left-out parts are gone
                          // from the new text, so a record that was repaired once has to read
                          // whole from then on.
                          auto written = to_record_text(read->value);
                          ASSERT_TRUE(written.has_value());
                          auto again = read_lenient_text<T>(*written);
                          ASSERT_TRUE(again.has_value()) << again.error().message;
                          EXPECT_EQ(again->notes.left_out, 0u);
                          EXPECT_EQ(again->value, read->value);
                      }};
}

// Starts from the defaults, so a row states only the fields its text sets, and a changed default
// mostly needs no edit in the table. Returning FilesPrefs also lets decode deduce T.
FilesPrefs with(std::function<void(FilesPrefs&)> change) {
    FilesPrefs p;
    change(p);
    return p;
}
SavedSite site(std::string name, std::int64_t last_used = 0) {
    SavedSite s;
    s.name = std::move(name);
    s.last_used = last_used;
    return s;
}
CustomPrefs custom_with(std::function<void(CustomPrefs&)> change) {
    CustomPrefs c;
    change(c);
    return c;
}

// nested_lists(2) gives [[]]. The table uses 120, which stays below the limit of 128 even with the
// record's own bracket, and 129, which passes it by the lists alone. depth must not be negative,
// as it becomes a string length.
std::string nested_lists(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A row without an expected value compares with the defaults, which also shows that nothing of the
// faulty text got into the record. The row with binary input gives std::string the length 10,
// since its text begins with a zero byte and would otherwise count as empty.
TEST(SavedDecode, OneTableOverAllTheRecords) {
    using O = Outcome;
    // A marker for many of the rows: the default is 210.0, so finding 250.0 after a damaged or
    // unknown field shows that the reader stepped over it and went on behind it.
    const auto wide = [](FilesPrefs& p) { p.sidebar_width = 250.0f; };
    const FilesPrefs wide_only = with(wide);
    const Fav home{"", "/home/ana"};
    // The rows fix how far a fault reaches. Outside a list a bad field falls back alone: with
    // at_once:256 the default 2 stays and panel_height is still read as 250.0. A list drops the
    // bad element: recent:["/a",7,"/b"] gives "/a" and "/b". A bad argument, as in args:["-a",5],
    // takes its whole app out, while a favourite without a path leaves its group in place. Broken
    // syntax, another name on the outermost record or nesting deeper than 128 fails the read.
    const std::vector<DecodeCase> cases{
        // the empty record, and fields in any order
        decode<FilesPrefs>("empty record", "()", O::Read),
        decode("one field", "(sidebar_width:250.0)", O::Read, wide_only),
        decode("any order", "(view:Icons, sidebar_width:250.0,\n workspace:Remote) // note",  O::Read,
               with([](FilesPrefs& p) { p.view = FView::Icons, p.sidebar_width = 250.0f, p.workspace = Workspace::Remote; })),
        decode("dock fields in any order", "(sunburst:true,open:true)", O::Read, DockPrefs{true, 320.0f, false, Follow::Folder, std::nullopt, true}),
        // the record's own name, and another
        decode("own name", "FilesPrefs(sidebar_width:250.0)", O::Read, wide_only),
        decode<PaneSave>("own name of a pane", "PaneSave(tabs:[])", O::Read),
        decode("own names of the custom filter and a preset", R"(CustomPrefs(presets:[Preset(name:"a",pattern:"*")]))",
               O::Read, custom_with([](CustomPrefs& c) { c.presets = {Preset{"a", "*"}}; })),
        decode<FilesPrefs>("another name", "Other(sidebar_width:250.0)", O::Fails, {}, "FilesPrefs"),
        decode<CustomPrefs>("another name of the custom filter", "Other(recent:[])", O::Fails, {}, "CustomPrefs"),
        decode("another name in a field", "(player:Other(fps:30.0),sidebar_width:250.0)", O::LeftOut, wide_only,
               "PlayerPrefs"),
        decode("another name of a preset", R"((presets:[Other(name:"a",pattern:"*"),(name:"b",pattern:"*")]))",
               O::LeftOut, custom_with([](CustomPrefs& c) { c.presets = {Preset{"b", "*"}}; }), "Preset"),
        // unknown fields are skipped, also nested
        decode("unknown field", "(zoom:[1,-2.5,(a:[\"x\"]),{\"k\":None}],sidebar_width:250.0)", O::Read, wide_only),
        decode("unknown fields inside a group and a favourite",
               R"((favourites:[(name:"W",colour:{"k":[1]},items:[(path:"/home/ana",zoom:3)])]))", O::Read,
               with([&](FilesPrefs& p) { p.favourites = {FavGroup{"W", {home}, false}}; })),
        decode("unknown dock field", "(zoom:3,height:200.0)", O::Read,
               DockPrefs{false, 200.0f, false, Follow::Folder, std::nullopt, false}),
        decode<DockPrefs>("field names are compared exactly", "(Open:true)", O::Read),
        // a repeated field
        decode("repeated field keeps its default", "(view:Icons,view:Gallery,sidebar_width:250.0)", O::LeftOut,
               wide_only, "view occurs twice"),
        decode<DockPrefs>("repeated dock field", "(open:true,open:false)", O::LeftOut, {}, "open occurs twice"),
        decode("repeated field of a site leaves the site out", R"((sites:[(name:"a",name:"b"),(name:"c")]))",
               O::LeftOut, with([](FilesPrefs& p) { p.sites = {site("c")}; }), "name occurs twice"),
        decode("repeated field of a preset", R"((presets:[(name:"a",pattern:"1",pattern:"2")],match_all:true))",
               O::LeftOut, custom_with([](CustomPrefs& c) { c.match_all = true; }), "pattern occurs twice"),
        // a missing required field
        decode("group without a name", R"((favourites:[(items:[(path:"/x")]),(name:"Kept")]))", O::LeftOut,
               with([](FilesPrefs& p) { p.favourites = {FavGroup{"Kept", {}, false}}; }), "name"),
        decode("favourite without a path leaves only itself out",
               R"((favourites:[(name:"W",items:[(label:"gone"),(path:"/home/ana")],folded:true)]))", O::LeftOut,
               with([&](FilesPrefs& p) { p.favourites = {FavGroup{"W", {home}, true}}; }), "path"),
        decode("search without its query", R"((searches:[(name:"a",dir:"/"),(name:"b",dir:"/",query:"*.mov")]))",
               O::LeftOut, with([](FilesPrefs& p) { p.searches = {SavedSearch{"b", "/", "*.mov"}}; }), "query"),
        decode("preset without a pattern", R"((presets:[(name:"EXR")],recent:["*.exr"]))", O::LeftOut,
               custom_with([](CustomPrefs& c) { c.recent = {"*.exr"}; }), "pattern"),
        decode<CustomPrefs>("preset without either field names the name", "(presets:[()])", O::LeftOut, {},
                            "field name"),
        decode("a site and an app may leave out every field", "(sites:[()],apps:[()])", O::Read,
               with([](FilesPrefs& p) { p.sites = {SavedSite{}}, p.apps = {UserApp{}}; })),
        // an unknown variant, or a value of another kind
        decode("unknown workspace", "(workspace:files,sidebar_width:250.0)", O::LeftOut, wide_only,
               "files of enum Workspace (expected one of Files, Analysis, Remote)"),
        decode("workspace as a text", "(workspace:\"Files\",sidebar_width:250.0)", O::LeftOut, wide_only),
        decode("workspace as a number", "(workspace:0,sidebar_width:250.0)", O::LeftOut, wide_only),
        decode("unknown filter mode", R"((mode:only,recent:["a"]))", O::LeftOut,
               custom_with([](CustomPrefs& c) { c.recent = {"a"}; }), "Highlight, Only"),
        decode("other locations", R"((tabs:[Computer,Folder("/x"),Folder,Dir,Dir("/home/ana")]))", O::LeftOut,
               with([](FilesPrefs& p) { p.tabs = {Location::computer(), Location::folder("/home/ana")}; }),
               "Computer, Dir"),
        decode("unknown grouping in a folder look",
               R"((folder_looks:[("/a",(group:Kind)),("/b",(view:Icons,group:None))]))", O::LeftOut,
               with([](FilesPrefs& p) { p.folder_looks = {{"/b", FolderLook{FView::Icons}}}; }), "Kind"),
        decode("grouping None bare or raw", "(base_look:Some((group:None)),folder_looks:[(\"/a\",(group:r#None))])",
               O::Read, with([](FilesPrefs& p) { p.base_look = FolderLook{}, p.folder_looks = {{"/a", FolderLook{}}}; })),
        decode("negative tab index", "(active:-1,sidebar_width:250.0)", O::LeftOut, wide_only, "out of range"),
        decode("number for a flag", "(sequences:1,sidebar_width:250.0)", O::LeftOut, wide_only, "true or false"),
        decode("two column widths", "(col_widths:(1.0,2.0),sidebar_width:250.0)", O::LeftOut, wide_only,
               "a tuple of size 3"),
        decode("four column widths", "(col_widths:(1.0,2.0,3.0,4.0))", O::LeftOut, FilesPrefs{},
               "a tuple of size 3"),
        decode("a list where a record belongs", "(tabs:5,dock:[],sidebar_width:250.0)", O::LeftOut, wide_only),
        decode("one-element folder-look pair", R"((folder_looks:[("/a"),("/b",(view:Icons))]))", O::LeftOut,
               with([](FilesPrefs& p) { p.folder_looks = {{"/b", FolderLook{FView::Icons}}}; }),
               "a tuple of size 2"),
        decode("folder-look pair with a trailing comma", R"((folder_looks:[("/a",(view:Icons),)]))", O::Read,
               with([](FilesPrefs& p) { p.folder_looks = {{"/a", FolderLook{FView::Icons}}}; })),
        decode("three-element folder-look pair", R"((folder_looks:[("/a",(view:Icons),1)]))", O::LeftOut,
               FilesPrefs{}, "a tuple of size 2"),
        decode("transfers at once 255", "(remote_desk:(transfers:(at_once:255)))", O::Read,
               with([](FilesPrefs& p) { p.remote_desk.transfers.at_once = 255; })),
        decode("transfers at once 256 falls back alone",
               "(remote_desk:(two:true,transfers:(at_once:256,panel_height:250.0)))", O::LeftOut,
               with([](FilesPrefs& p) { p.remote_desk.two = true, p.remote_desk.transfers.panel_height = 250.0f; }),
               "0 to 255"),
        decode("last use at the limits",
               "(sites:[(last_used:-9223372036854775808),(last_used:9223372036854775808),(last_used:-1)])",
               O::LeftOut, with([](FilesPrefs& p) {
                   // The second site asks for one more than the largest value,
                   // 9223372036854775807, so it is left out whole, neither clamped nor wrapped to
                   // a negative time; the sites before and after it stay, in order.
                   p.sites = {site("", std::numeric_limits<std::int64_t>::min()), site("", -1)};
               }),
               "out of range"),
        decode("an argument that is no text leaves its app out",
               R"((apps:[(name:"x",args:["-a",5]),(name:"y",args:[])]))", O::LeftOut,
               with([](FilesPrefs& p) { p.apps = {UserApp{"y", "", {}, {}}}; }), "Expected a text"),
        decode("a path list keeps its texts", R"((recent:["/a",7,"/b"],pinned:[None]))", O::LeftOut,
               with([](FilesPrefs& p) { p.recent = {"/a", "/b"}; })),
        decode("a share to reconnect that is no text leaves only itself out",
               R"((reconnect_shares:["smb://nas/a",(x:1),"smb://nas/b"],servers:["/srv"]))", O::LeftOut,
               with([](FilesPrefs& p) { p.reconnect_shares = {"smb://nas/a", "smb://nas/b"}, p.servers = {"/srv"}; })),
        decode("a nested pane keeps its good tabs", R"((second:(tabs:[Computer,Folder],active:1)))", O::LeftOut,
               with([](FilesPrefs& p) { p.second.tabs = {Location::computer()}, p.second.active = 1; })),
        // after the record
        decode("trailing text", "(sidebar_width:250.0) (more)", O::LeftOut, wide_only, "after the record"),
        decode("trailing text after the custom filter", "(match_all:true)x", O::LeftOut,
               custom_with([](CustomPrefs& c) { c.match_all = true; }), "after the record"),
        // nesting
        decode("deep unknown field within the limit", "(zoom:" + nested_lists(120) + ",sidebar_width:250.0)",
               O::Read, wide_only),
        decode<FilesPrefs>("nesting past 128", "(zoom:" + nested_lists(129) + ",sidebar_width:250.0)", O::Fails, {},
                           "deeper than 128"),
        decode<CustomPrefs>("nesting 10,000 deep", "(recent:" + std::string(10'000, '['), O::Fails, {},
                            "deeper than 128"),
        // too broken to step over
        decode<FilesPrefs>("truncated", "(sidebar_width:250.0,favourites:[(name:\"W\"", O::Fails),
        decode<FilesPrefs>("unclosed text", "(recent:[\"/a])", O::Fails, {}, "Unclosed text"),
        decode<FilesPrefs>("missing colon", "(sidebar_width 250.0)", O::Fails, {}, "\":\""),
        decode<FilesPrefs>("empty text", "", O::Fails),
        decode<CustomPrefs>("binary", std::string("\x00\xFF\xFE(recent", 10), O::Fails, {}, "UTF-8"),
        decode<CustomPrefs>("not a record", "[1,2]", O::Fails, {}, "CustomPrefs"),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An ASSERT inside check returns from the closure only, so the rows after a failing one
        // still run; the trace adds the row's label to the failure.
        c.check();
    }
}

}  // namespace
}  // namespace quill
