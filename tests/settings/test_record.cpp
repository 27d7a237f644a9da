// The record notation: exact texts of both layouts, what the reader accepts
// and rejects, floats, escapes, names, nesting, bytes that are not UTF-8, and
// what the strict and the lenient reading each make of the same texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "base/utf8.hpp"
#include "settings/record.hpp"
#include "saved/enums.hpp"

namespace quill {

// --- small records shaped like the program's saved ones ---------------------

struct Fav {
    std::string label;
    std::string path;
    bool operator==(const Fav&) const = default;
};
// The nested shape: a record whose items are records again. Tests also use it as the target for
// malformed texts, where name must be a text, items a list and folded a bool.
struct FavGroup {
    std::string name;
    std::vector<Fav> items;
    bool folded = false;
    bool operator==(const FavGroup&) const = default;
};
struct SavedSearch {
    std::string name;
    std::string dir;
    std::string query;
    bool operator==(const SavedSearch&) const = default;
};
struct Preset {
    std::string name;
    std::string pattern;
    bool operator==(const Preset&) const = default;
};
struct FolderLook {
    FView view = FView::Details;
    FSort sort = FSort::Name;
    bool reversed = false;
    FGroup group = FGroup::None;
    bool operator==(const FolderLook&) const = default;
};
struct TransferPrefs {
    // One byte, so 255 is the largest value; the text 256 is refused as out of range and not
    // wrapped to 0.
    std::uint8_t at_once = 2;
    float panel_height = 190.0f;
    bool operator==(const TransferPrefs&) const = default;
};
struct MarkNote {
    std::vector<std::string> tags;
    std::string note;
    bool operator==(const MarkNote&) const = default;
};
// The tab place: the Computer page, or a folder.
struct Location {
    std::optional<std::string> dir;  // nothing: Computer
    bool operator==(const Location&) const = default;
};
struct Named {  // one field of each shape the examples show on its own
    std::optional<std::string> lut;
    std::optional<FolderLook> base_look;
    std::vector<Location> tabs;
    std::tuple<float, float, float> col_widths{92.0f, 150.0f, 150.0f};
    bool operator==(const Named&) const = default;
};
struct WithRequired {
    std::string name;
    // The default is neither 0 nor the 3 that Shelf gives its owner, so a test can tell from the
    // count where the value came from.
    std::uint32_t count = 7;
    bool operator==(const WithRequired&) const = default;
};

// The specialisations of RecordFields tell the record code how to treat a struct: a type name and
// a tuple that pairs each written name with a member pointer. The tuple's order is the order of
// writing; reading takes the fields in any order. The type name isn't written, but when a text
// gives one, it has to match.
template <>
struct RecordFields<Fav> {
    static constexpr std::string_view type_name = "Fav";
    static constexpr auto fields() { return std::tuple{record_field("label", &Fav::label), record_field("path", &Fav::path)}; }
};
template <>
struct RecordFields<FavGroup> {
    static constexpr std::string_view type_name = "FavGroup";
    static constexpr auto fields() {
        return std::tuple{record_field("name", &FavGroup::name), record_field("items", &FavGroup::items),
                          record_field("folded", &FavGroup::folded)};
    }
};
template <>
struct RecordFields<SavedSearch> {
    static constexpr std::string_view type_name = "SavedSearch";
    static constexpr auto fields() {
        return std::tuple{record_field("name", &SavedSearch::name), record_field("dir", &SavedSearch::dir),
                          record_field("query", &SavedSearch::query)};
    }
};
template <>
struct RecordFields<Preset> {
    static constexpr std::string_view type_name = "Preset";
    static constexpr auto fields() {
        return std::tuple{record_field("name", &Preset::name), record_field("pattern", &Preset::pattern)};
    }
};
template <>
struct RecordFields<FolderLook> {
    static constexpr std::string_view type_name = "FolderLook";
    static constexpr auto fields() {
        return std::tuple{record_field("view", &FolderLook::view), record_field("sort", &FolderLook::sort),
                          record_field("reversed", &FolderLook::reversed), record_field("group", &FolderLook::group)};
    }
};
template <>
struct RecordFields<TransferPrefs> {
    static constexpr std::string_view type_name = "TransferPrefs";
    static constexpr auto fields() {
        return std::tuple{record_field("at_once", &TransferPrefs::at_once),
                          record_field("panel_height", &TransferPrefs::panel_height)};
    }
};
template <>
struct RecordFields<MarkNote> {
    // The type name in a text is this one and not the C++ name, so a text may say Mark(...) but
    // not MarkNote(...).
    static constexpr std::string_view type_name = "Mark";
    static constexpr auto fields() {
        return std::tuple{record_field("tags", &MarkNote::tags), record_field("note", &MarkNote::note)};
    }
};
template <>
struct RecordFields<Named> {
    static constexpr std::string_view type_name = "Named";
    static constexpr auto fields() {
        return std::tuple{record_field("lut", &Named::lut), record_field("base_look", &Named::base_look),
                          record_field("tabs", &Named::tabs), record_field("col_widths", &Named::col_widths)};
    }
};
template <>
struct RecordFields<WithRequired> {
    static constexpr std::string_view type_name = "WithRequired";
    static constexpr auto fields() {
        // A text without name fails with MissingField, while a missing count leaves the member at
        // its default.
        return std::tuple{required_field("name", &WithRequired::name), record_field("count", &WithRequired::count)};
    }
};
// A codec written by hand, because this type is a choice between two forms and not a list of named
// fields: no folder is written as Computer, a folder as Dir with its path in parentheses.
template <>
struct RecordCodec<Location> {
    static RecordStatus write(RecordWriter& out, const Location& value) {
        if (!value.dir) return out.unit_variant("Location", "Computer");
        if (auto s = out.begin_variant("Location", "Dir"); !s) return s;
        out.write_text(*value.dir);
        return out.end_variant();
    }
    static RecordStatus read(RecordReader& in, Location& value) {
        // Both forms start with a bare name, so the name is read first and decides whether content
        // in parentheses follows.
        auto name = in.read_identifier();
        if (!name) return std::unexpected(name.error());
        if (*name == "Computer") {
            value.dir.reset();
            return {};
        }
        if (*name != "Dir") return std::unexpected(in.error(RecordErrorKind::UnknownVariant, "not a Location"));
        if (auto s = in.begin_variant_content(); !s) return s;
        auto dir = in.read_text();
        if (!dir) return std::unexpected(dir.error());
        value.dir = std::move(*dir);
        return in.end_variant();
    }
};

// A chain of lists `depth` deep around one integer.
struct Nest {
    // An empty list marks a leaf. A node with elements ignores its own leaf when written, so that
    // leaf has to stay 0 for a round trip to compare equal.
    std::vector<Nest> inner;
    int leaf = 0;
    bool operator==(const Nest&) const = default;
};
template <>
struct RecordCodec<Nest> {
    static RecordStatus write(RecordWriter& out, const Nest& value) {
        if (value.inner.empty()) {
            out.write_i64(value.leaf);
            return {};
        }
        // Goes to the writer for lists, which comes back to this codec for each element; the
        // recursion ends at a node with an empty list.
        return write_value(out, value.inner);
    }
    static RecordStatus read(RecordReader& in, Nest& value) {
        // Looks at the next character without taking it, because the list reader expects to find
        // the bracket itself.
        auto next = in.peek();
        if (!next) return std::unexpected(next.error());
        if (*next == '[') return read_value(in, value.inner);
        auto leaf = in.read_i64();
        if (!leaf) return std::unexpected(leaf.error());
        value.leaf = static_cast<int>(*leaf);
        return {};
    }
};
// Builds from the inside out: nest(0) is the leaf 5 and nest(2) is written as [[5]]. Only the
// innermost node has the leaf 5; the nodes around it keep 0, which is also what reading a list
// leaves, so the two compare equal.
Nest nest(int depth) {
    Nest n;
    n.leaf = 5;
    for (int i = 0; i < depth; ++i) {
        Nest outer;
        outer.inner.push_back(std::move(n));
        n = std::move(outer);
    }
    return n;
}

namespace {

// The line break, the indentation of one level, and the gap after a colon or, on one line, after a
// comma. The expected indented texts are spelled for these exact values.
const RecordLayout kMarksLayout{"\r\n", "    ", " "};

// One row of the exact-text table: a value, how it is written, the text.
struct TextCase {
    std::string label;
    std::function<RecordResult<std::string>()> write;
    std::function<RecordResult<bool>(std::string_view)> reads_back;
    std::string expected;
};

// Keeps a copy of the value in each closure, since the row outlives the call. Reading back uses
// the same type T and compares with the original, which makes each row check both directions. The
// closures also hide T, so rows of quite different types fit into one vector.
template <class T>
TextCase text_case(std::string label, T value, std::string expected, bool indented = false) {
    return TextCase{
        std::move(label),
        [value, indented] { return indented ? to_indented_text(value, kMarksLayout) : to_record_text(value); },
        [value](std::string_view text) -> RecordResult<bool> {
            auto read = from_record_text<T>(text);
            if (!read) return std::unexpected(read.error());
            return *read == value;
        },
        std::move(expected)};
}

// Joins with the line break of kMarksLayout. An empty result stands for "no part yet", so the
// first part must not be empty, or the break after it would be lost.
std::string lines(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto part : parts) {
        if (!out.empty()) out += "\r\n";
        out += part;
    }
    return out;
}

}  // namespace

TEST(RecordText, ExamplesAreWrittenExactlyAndReadBack) {
    using Tabs = std::vector<Location>;
    const FavGroup work{"Work", {{"Shots", "D:\\Projects\\shots"}}, false};
    const std::vector<std::pair<std::string, MarkNote>> marks{{"C:\\a", MarkNote{}}};
    // In compact form floats keep a decimal point (92 becomes 92.0). FGroup::None is written
    // r#None, as a bare None is the absent option. In the row with a record inside a text, the
    // inner text already holds two backslashes; escaping doubles them to four and puts one before
    // each quote. In the indented layout, non-empty lists, maps and records put each entry on its
    // own line with a comma after the last, while tuples and Some(...) add no line breaks of their
    // own.
    const std::vector<TextCase> cases{
        // records, enums, options, lists, tuples, wrappers, maps, scalars
        text_case("record", SavedSearch{"Big videos", "D:\\Media", "*.mov"},
                  R"((name:"Big videos",dir:"D:\\Media",query:"*.mov"))"),
        text_case("unit variant", Density::Comfortable, "Comfortable"),
        text_case("unit variant of FView", FView::Gallery, "Gallery"),
        text_case("variant without data", Location{}, "Computer"),
        text_case("variant with data", Location{"C:\\Users"}, R"(Dir("C:\\Users"))"),
        text_case("absent option", std::optional<std::string>{}, "None"),
        text_case("present option", std::optional<std::string>{"D:\\luts\\film.cube"}, R"(Some("D:\\luts\\film.cube"))"),
        text_case("list of locations", Tabs{Location{}, Location{"C:\\Users"}}, R"([Computer,Dir("C:\\Users")])"),
        text_case("triple", std::tuple<float, float, float>{92, 150, 150}, "(92.0,150.0,150.0)"),
        text_case("map", std::map<std::string, std::string>{{"settings", "(…)"}}, R"x({"settings":"(…)"})x"),
        text_case("zero", std::uint32_t{0}, "0"),
        text_case("integer", std::uint64_t{1048576}, "1048576"),
        text_case("negative integer", std::int32_t{-5}, "-5"),
        text_case("u64 max", std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"),
        text_case("i64 min", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"),
        text_case("booleans", std::pair<bool, bool>{true, false}, "(true,false)"),
        text_case("quoted text", std::string("a \"b\" c"), R"("a \"b\" c")"),
        text_case("path", std::string("C:\\Program Files"), R"("C:\\Program Files")"),
        text_case("empty list", std::vector<std::string>{}, "[]"),
        text_case("empty text", std::string(), R"("")"),
        // field forms
        text_case("folder look without grouping", FolderLook{},
                  "(view:Details,sort:Name,reversed:false,group:r#None)"),
        text_case("grouping written bare", FolderLook{FView::Details, FSort::Name, false, FGroup::Type},
                  "(view:Details,sort:Name,reversed:false,group:Type)"),
        text_case("absent base look", Named{},
                  "(lut:None,base_look:None,tabs:[],col_widths:(92.0,150.0,150.0))"),
        text_case("present base look and option path",
                  Named{std::string("C:\\grade.cube"), FolderLook{FView::Gallery, FSort::Size, true, FGroup::Type},
                        Tabs{Location{}, Location{"D:\\Work"}}},
                  R"((lut:Some("C:\\grade.cube"),base_look:Some((view:Gallery,sort:Size,reversed:true,group:Type)),)"
                  R"(tabs:[Computer,Dir("D:\\Work")],col_widths:(92.0,150.0,150.0)))"),
        text_case("icons look", std::optional<FolderLook>{FolderLook{FView::Icons, FSort::Size, true, FGroup::Type}},
                  "Some((view:Icons,sort:Size,reversed:true,group:Type))"),
        text_case("transfer panel", TransferPrefs{}, "(at_once:2,panel_height:190.0)"),
        text_case("favourite path", Fav{"", "C:\\Windows\\WinSxS"}, R"((label:"",path:"C:\\Windows\\WinSxS"))"),
        text_case("type name given", Preset{"a", "*.exr"}, R"((name:"a",pattern:"*.exr"))"),
        text_case("favourite group", work, R"((name:"Work",items:[(label:"Shots",path:"D:\\Projects\\shots")],folded:false))"),
        // a compact record text stored as a text value
        text_case("record inside a text", std::map<std::string, std::string>{{"k", R"((dir:"C:\\x"))"}},
                  R"x({"k":"(dir:\"C:\\\\x\")"})x"),
        // indented layout
        text_case("indented favourite group", work,
                  lines({"(", "    name: \"Work\",", "    items: [", "        (",
                         "            label: \"Shots\",", R"(            path: "D:\\Projects\\shots",)", "        ),",
                         "    ],", "    folded: false,", ")"}),
                  true),
        text_case("indented pair holding a record", marks,
                  lines({"[", R"(    ("C:\\a", ()", "        tags: [],", "        note: \"\",", "    )),", "]"}), true),
        text_case("indented empty list and record", std::pair<std::vector<int>, MarkNote>{},
                  "([], (\r\n    tags: [],\r\n    note: \"\",\r\n))", true),
        text_case("indented map", std::map<std::string, std::string>{{"files", "()"}, {"settings", "(a:1)"}},
                  lines({"{", "    \"files\": \"()\",", "    \"settings\": \"(a:1)\",", "}"}), true),
        text_case("indented colour wrapper stays on one line", std::optional<std::tuple<int, int>>{{1, 2}}, "Some((1, 2))",
                  true),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto text = c.write();
        // A failed ASSERT leaves the whole test, not just this row, so the text is read further
        // down only when there is one.
        ASSERT_TRUE(text.has_value()) << text.error().message;
        EXPECT_EQ(*text, c.expected);
        auto same = c.reads_back(*text);
        ASSERT_TRUE(same.has_value()) << same.error().message;
        EXPECT_TRUE(*same);
    }
}

TEST(RecordText, FloatsTakeTheShortestTextInTheirShape) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each value gets the shortest digits that read back to the same float. 16777217 has no float
    // of its own and is stored as 16777216. Plain decimals run from 0.0001 to just below 1e16;
    // outside that range the exponent form takes over, as in 9.9999e-5 and 1e16. Zero is written
    // plainly and keeps its sign.
    const std::vector<std::pair<float, std::string_view>> cases{
        {0.88f, "0.88"},         {210.0f, "210.0"},    {-1.0f, "-1.0"},        {0.0f, "0.0"},
        {-0.0f, "-0.0"},         {1e16f, "1e16"},      {1.5e-5f, "1.5e-5"},    {0.0001f, "0.0001"},
        {16777217.0f, "16777216.0"}, {3.14159265f, "3.1415927"}, {9.9999e-5f, "9.9999e-5"}, {2.5e20f, "2.5e20"},
        {1e-5f, "1e-5"},         {1.0f, "1.0"},        {320.5f, "320.5"},      {1.5e-7f, "1.5e-7"},
        {nan, "NaN"},            {-nan, "-NaN"},       {inf, "inf"},           {-inf, "-inf"},
        {std::nextafter(1e16f, 0.0f), "9999999000000000.0"},
        {std::numeric_limits<float>::max(), "3.4028235e38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(f32_text(value), text);
        auto back = from_record_text<float>(text);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        // The bits are compared because == can't do it: NaN differs from itself, and -0.0 equals
        // 0.0, which would hide a lost sign.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(value));
    }
}

TEST(RecordText, TextEscapes) {
    // Text that shows up plainly, such as Chinese or an emoji, is copied. Control characters,
    // spaces other than the ordinary one, invisible characters, private-use ones and combining
    // accents become a Unicode escape in lower-case hex without leading zeros. Quote marks,
    // backslash, tab, line breaks and the zero byte have short forms. The text with a zero byte is
    // given its length, because a literal would end there.
    const std::vector<std::pair<std::string, std::string_view>> cases{
        {std::string("a\"b\\c\t"), R"("a\"b\\c\t")"},
        {"Today's renders", R"("Today\'s renders")"},
        {std::string("\0\n\r", 3), R"("\0\n\r")"},
        {"é 中文 🎞 Grüße", "\"é 中文 🎞 Grüße\""},
        {"a\u00a0b", R"("a\u{a0}b")"},
        {"soft\u00adhyphen", R"("soft\u{ad}hyphen")"},
        {"zero\u200bwidth", R"("zero\u{200b}width")"},
        {"\x01", R"("\u{1}")"},
        {"\x7f\u0085", R"("\u{7f}\u{85}")"},
        {"e\u0301", R"("e\u{301}")"},          // combining accent
        {"\uff9e", "\"\uff9e\""},              // halfwidth sound mark stays
        {"\ue000", R"("\u{e000}")"},           // private use
        {"\u2028\u3000", R"("\u{2028}\u{3000}")"},
        {"\ufeff\u115f", R"("\u{feff}\u{115f}")"},  // default ignorables
        {"\U000e0001", R"("\u{e0001}")"},
        {"~ !", R"("~ !")"},
    };
    for (const auto& [text, written] : cases) {
        SCOPED_TRACE(written);
        EXPECT_EQ(quoted_text(text), written);
        // Reads the expected text, not the one just written, so the reader is checked even if the
        // writer went wrong.
        auto back = from_record_text<std::string>(written);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, text);
    }
}

TEST(RecordText, BytesThatAreNotUtf8SurviveTheRoundTrip) {
    // Linux file names are bytes: a path that is not UTF-8 is written with
    // \xHH escapes and read back to the very same bytes.
    const std::vector<std::string> paths{"/data/\xff\xfe old", "/a/\xc3(", "\xe2\x82", "/caf\xc3\xa9/\xed\xa0\x80",
                                         std::string("\x80\0\xc3", 3)};
    // The paths break UTF-8 in several ways: bytes that never occur in it, a lead byte without the
    // byte it needs, a sequence cut off at the end, an encoded surrogate, and a stray continuation
    // byte next to a zero byte.
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        const Fav fav{"label", path};
        auto text = to_record_text(std::vector<Fav>{fav});
        ASSERT_TRUE(text.has_value());
        // The written text itself has to be valid UTF-8 whatever the path was, since the reader
        // refuses other input with InvalidUtf8.
        EXPECT_TRUE(is_valid_utf8(*text)) << *text;
        auto back = from_record_text<std::vector<Fav>>(*text);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        ASSERT_EQ(back->size(), 1u);
        EXPECT_EQ((*back)[0].path, path);
    }
    EXPECT_EQ(quoted_text("\xff"), R"("\xff")");
    EXPECT_EQ(quoted_text("caf\xc3\xa9"), "\"caf\xc3\xa9\"");  // valid UTF-8 is copied
    // Byte escapes that together spell valid UTF-8 are read as that character. The writer copies é
    // as it is, so it doesn't produce this spelling itself.
    auto spelled = from_record_text<std::string>(R"("\xc3\xa9")");
    ASSERT_TRUE(spelled.has_value());
    EXPECT_EQ(*spelled, "é");
}

TEST(RecordText, NamesTakeTheRawFormWhenNeeded) {
    // The r# mark goes before names that could otherwise be taken for something else, such as
    // None, true and NaNf64, and before those that start with a digit or hold a dot, plus or
    // minus. Letters beyond ASCII need no mark.
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"view", "view"},     {"_x", "_x"},         {"None", "r#None"},  {"true", "r#true"},
        {"NaNf64", "r#NaNf64"}, {"1st", "r#1st"},   {"a.b", "r#a.b"},    {"a-b+c", "r#a-b+c"},
        {"größe", "größe"},
    };
    for (const auto& [name, written] : cases) {
        auto text = identifier_text(name);
        ASSERT_TRUE(text.has_value()) << name;
        EXPECT_EQ(*text, written);
    }
    // The raw form doesn't help these: an empty name, a space, a colon, a quote or a byte that
    // isn't UTF-8 is an error, and no text is returned.
    for (std::string_view bad : {"", "a b", "a:b", "a\"", "\xff"}) {
        auto text = identifier_text(bad);
        ASSERT_FALSE(text.has_value()) << bad;
        EXPECT_EQ(text.error().kind, RecordErrorKind::InvalidIdentifier);
    }
    // The writer puts each field name through the same check. A record has to be open first,
    // because field writes into it.
    RecordWriter out;
    ASSERT_TRUE(out.begin_record("R", 1));
    auto s = out.field("bad name");
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind, RecordErrorKind::InvalidIdentifier);
}

TEST(RecordText, LayoutMayHoldOnlyWhiteSpace) {
    EXPECT_TRUE(to_indented_text(std::vector<int>{1}, RecordLayout{"\n", "\t", "\v\f"}).has_value());
    // Dashes would land between the tokens, where the reader skips only white space and comments,
    // and the text couldn't be read back.
    auto text = to_indented_text(std::vector<int>{1}, RecordLayout{"\n", "--", " "});
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().kind, RecordErrorKind::InvalidLayout);
}

// --- reading -----------------------------------------------------------------

TEST(RecordRead, AcceptsWhatTheProgramMayMeet) {
    // folded is true here, unlike the default, so a reader that lost the field would be noticed.
    const FavGroup expected{"Work", {{"Shots", "D:\\Projects\\shots"}}, true};
    // Different spellings of the same value. Block comments nest, unknown fields are skipped
    // whatever the shape of their value, and raw texts take backslashes as they are, so paths need
    // no doubling there. The escape with 53 is the letter S. The next-line character, the line and
    // paragraph separators and the two direction marks count as white space.
    const std::vector<std::pair<std::string_view, std::string_view>> cases{
        {"indented", "(\r\n    name: \"Work\",\r\n    items: [\r\n        (\r\n            label: \"Shots\",\r\n"
                     "            path: \"D:\\\\Projects\\\\shots\",\r\n        ),\r\n    ],\r\n    folded: true,\r\n)"},
        {"comments", "// saved\n(name:/* the /* nested */ name */\"Work\",items:[(label:\"Shots\",path:"
                     "\"D:\\\\Projects\\\\shots\")],folded:true) // end"},
        {"other order and type names",
         "FavGroup(folded:true,items:[Fav(path:\"D:\\\\Projects\\\\shots\",label:\"Shots\")],name:\"Work\",)"},
        {"unknown fields of every shape",
         "(colour:((1,2,3,4)),name:\"Work\",extra:[1,-2.5,\"x\",None,Some(r#\"raw\"#)],nested:Other(a:{\"k\":[]},b:Dir(\"x\")),"
         "items:[(label:\"Shots\",path:\"D:\\\\Projects\\\\shots\",when:-NaN)],folded:true,last:inf)"},
        {"raw texts and escapes", "(name:r\"Work\",items:[(label:\"\\u{53}hots\",path:r#\"D:\\Projects\\shots\"#)],folded:true)"},
        {"unusual white space", "(\u0085name:\u200e\"Work\",\u2028items:[(label:\"Shots\",path:\"D:\\\\Projects\\\\shots\")]"
                                ",\u2029folded:\u200ftrue\v\f)"},
    };
    for (const auto& [label, text] : cases) {
        SCOPED_TRACE(label);
        auto read = from_record_text<FavGroup>(text);
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(*read, expected);
    }
    // Missing fields take their defaults; a required field must be there.
    auto partial = from_record_text<WithRequired>("(name:\"n\")");
    ASSERT_TRUE(partial.has_value());
    // The 7 comes from the initialiser in the struct; name is the one field of this record that
    // can't be left out.
    EXPECT_EQ(partial->count, 7u);
    // Both spellings of the grouping variant None.
    auto bare = from_record_text<FGroup>("None");
    // The target type settles what None means: for an option it is absence, for FGroup it is the
    // variant. The writer picks r#None, the reader takes both.
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(*bare, FGroup::None);
    auto raw = from_record_text<FGroup>("r#None");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(*raw, FGroup::None);
}

TEST(RecordRead, RejectsMalformedText) {
    struct Bad {
        std::string_view label;
        std::string_view text;
        RecordErrorKind kind;
    };
    // Each text is read as a FavGroup. A comment opened twice and closed once is still open, as
    // comments nest. 0000041 would be the letter A, but seven digits are too many for an escape.
    // An unknown field is skipped, yet its value must be well formed: [1 2] lacks its comma. The
    // type name may be left out, but a wrong one is refused even if the fields would fit. Empty
    // input counts as the wrong kind, not as bad syntax.
    const std::vector<Bad> cases{
        {"same field twice", R"((name:"a",name:"a"))", RecordErrorKind::RepeatedField},
        {"another type name", R"(Fav(name:"a"))", RecordErrorKind::UnexpectedKind},
        {"missing comma", R"((name:"a" folded:true))", RecordErrorKind::Syntax},
        {"missing colon", R"((name "a"))", RecordErrorKind::Syntax},
        {"text after the record", R"((name:"a") x)", RecordErrorKind::TrailingCharacters},
        {"second record", R"((name:"a")())", RecordErrorKind::TrailingCharacters},
        {"unclosed record", R"((name:"a")", RecordErrorKind::Syntax},
        {"unclosed comment", R"((name:"a") /* /* */)", RecordErrorKind::Syntax},
        {"lone slash", R"((name:"a")/)", RecordErrorKind::Syntax},
        {"wrong kind", R"((name:1))", RecordErrorKind::UnexpectedKind},
        {"bool as text", R"((folded:"true"))", RecordErrorKind::UnexpectedKind},
        {"unknown escape", R"((name:"\q"))", RecordErrorKind::Syntax},
        {"surrogate escape", R"((name:"\u{d800}"))", RecordErrorKind::Syntax},
        {"escape beyond Unicode", R"((name:"\u{110000}"))", RecordErrorKind::Syntax},
        {"seven digits", R"((name:"\u{0000041}"))", RecordErrorKind::Syntax},
        {"short byte escape", R"((name:"\x4"))", RecordErrorKind::Syntax},
        {"unclosed text", R"((name:"a))", RecordErrorKind::Syntax},
        {"not UTF-8", "(name:\"\xff\")", RecordErrorKind::InvalidUtf8},
        {"malformed unknown value", R"((other:[1 2]))", RecordErrorKind::Syntax},
        {"empty", "", RecordErrorKind::UnexpectedKind},
        {"items not a list", R"((items:(label:"a")))", RecordErrorKind::UnexpectedKind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto read = from_record_text<FavGroup>(c.text);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, c.kind) << read.error().message;
        EXPECT_FALSE(read.error().message.empty());
    }
    // WithRequired is used because FavGroup has no required field. The message must say which
    // field is missing.
    auto missing = from_record_text<WithRequired>("(count:1)");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, RecordErrorKind::MissingField);
    EXPECT_NE(missing.error().message.find("name"), std::string::npos);
}

TEST(RecordRead, AMapHoldsEachKeyOnce) {
    using Map = std::map<std::string, std::string>;
    // The same key however it is spelt: reading on would drop one of the values.
    for (std::string_view text : {R"({"a":"1","b":"2","a":"3"})", R"({"a":"1",r#"a"#:"1"})", R"({"\u{61}":"1","a":"2"})"}) {
        SCOPED_TRACE(text);
        auto read = from_record_text<Map>(text);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, RecordErrorKind::RepeatedKey);
        // The message shows the key as decoded, so the raw and the escaped spelling are both
        // reported as "a".
        EXPECT_NE(read.error().message.find("\"a\""), std::string::npos) << read.error().message;
    }
    auto distinct = from_record_text<Map>(R"({"a":"1","A":"2"})");
    ASSERT_TRUE(distinct.has_value());
    EXPECT_EQ(distinct->size(), 2u);
    // A long key is cut in the message, never inside a character.
    const std::string key = std::string(58, 'k') + "\xc3\xa9" + std::string(100, 'k');
    // The é takes two bytes after 58 one-byte letters, in a key of 160 bytes. A cut at byte 59
    // would leave half of it, so the message must also be valid UTF-8.
    auto long_key = from_record_text<Map>("{\"" + key + "\":\"1\",\"" + key + "\":\"2\"}");
    ASSERT_FALSE(long_key.has_value());
    EXPECT_NE(long_key.error().message.find("kkkk…"), std::string::npos) << long_key.error().message;
    EXPECT_TRUE(is_valid_utf8(long_key.error().message));
}

TEST(RecordRead, NumbersMustFitTheirType) {
    EXPECT_EQ(from_record_text<std::uint32_t>("4294967295").value(), 4294967295u);
    EXPECT_EQ(from_record_text<std::int64_t>("-9223372036854775808").value(), std::numeric_limits<std::int64_t>::min());
    // A float may be written without a decimal point; the reverse, 1.5 or 1e3 for an integer, is
    // refused further down.
    EXPECT_EQ(from_record_text<float>("210").value(), 210.0f);
    EXPECT_EQ(from_record_text<std::uint8_t>("255").value(), 255);
    // 4294967296 is one more than the type holds. 1e3 is refused though its value is whole, as
    // integers are read from plain digits. A number out of range gives the same error kind as a
    // value of another type, such as true.
    for (std::string_view bad : {"4294967296", "-1", "1.5", "1e3", "0x10", "", "true"}) {
        auto read = from_record_text<std::uint32_t>(bad);
        ASSERT_FALSE(read.has_value()) << bad;
        EXPECT_EQ(read.error().kind, RecordErrorKind::UnexpectedKind) << bad;
    }
    EXPECT_FALSE(from_record_text<std::uint8_t>("256").has_value());
    EXPECT_FALSE(from_record_text<std::uint64_t>("18446744073709551616").has_value());
    EXPECT_FALSE(from_record_text<std::int64_t>("9223372036854775808").has_value());
    // The largest float is about 3.4e38. 1e39 is an error here and doesn't turn into infinity;
    // that value has its own spelling, inf.
    EXPECT_FALSE(from_record_text<float>("1e39").has_value());
    EXPECT_FALSE(from_record_text<float>("\"1\"").has_value());
    EXPECT_FALSE(from_record_text<float>("infinity").has_value());
}

TEST(RecordRead, TuplesHoldExactlyTheirMembers) {
    using Triple = std::tuple<float, float, float>;
    // A comma after the last member is fine. Too few members, too many or square brackets are not,
    // so a short tuple doesn't read with some members left at defaults.
    EXPECT_TRUE(from_record_text<Triple>("(1,2,3,)").has_value());
    for (std::string_view bad : {"(1,2)", "(1,2,3,4)", "[1,2,3]", "()"}) {
        auto read = from_record_text<Triple>(bad);
        EXPECT_FALSE(read.has_value()) << bad;
    }
}

TEST(RecordNesting, LimitOf128LevelsOnWriteAndRead) {
    // An integer inside n lists stands at level n.
    for (int depth : {1, 127, 128}) {
        SCOPED_TRACE(depth);
        auto text = to_record_text(nest(depth));
        ASSERT_TRUE(text.has_value()) << text.error().message;
        // One opening and one closing bracket for each list and one digit: 2 * 128 + 1 = 257
        // characters at the limit.
        EXPECT_EQ(text->size(), static_cast<std::size_t>(2 * depth + 1));
        auto back = from_record_text<Nest>(*text);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, nest(depth));
        // the same as an unknown field's value, one level further in
        auto skipped = from_record_text<Preset>("(x:" + std::string(depth - 1, '[') + "5" +
                                                std::string(depth - 1, ']') + ")");
        // The record takes a level itself, so depth - 1 lists inside it put the 5 at the same
        // level as in nest(depth). Preset has no field x, so this shows that skipping a value
        // counts levels too.
        EXPECT_TRUE(skipped.has_value());
    }
    auto written = to_record_text(nest(129));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, RecordErrorKind::NestingTooDeep);
    const std::string deep = std::string(129, '[') + "5" + std::string(129, ']');
    auto read = from_record_text<Nest>(deep);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, RecordErrorKind::NestingTooDeep);
    // 128 lists inside the record make 129 levels, one too many.
    auto skipped = from_record_text<Preset>("(x:" + std::string(128, '[') + "5" + std::string(128, ']') + ")");
    ASSERT_FALSE(skipped.has_value());
    EXPECT_EQ(skipped.error().kind, RecordErrorKind::NestingTooDeep);
    // Far deeper input fails the same way, without exhausting the stack.
    auto huge = from_record_text<Preset>("(x:" + std::string(1'000'000, '[') + ")");
    // The brackets are never closed, yet the error is NestingTooDeep and not Syntax: the limit is
    // met near the front of the text, long before its end.
    ASSERT_FALSE(huge.has_value());
    EXPECT_EQ(huge.error().kind, RecordErrorKind::NestingTooDeep);
}

// --- one text, two policies ----------------------------------------------------

// A record with each shape where the strict and the lenient reading part:
// a required field, a field's records (whose defaults the record holds are
// not their types' own), a list of records each holding a list of records,
// a list of records with a required field, a list of records each holding a
// list of texts, a list of texts and an optional record.
struct Shelf {
    std::string title;
    FView view = FView::Details;
    // These defaults differ from those of the types (3 against 7 here; 5 and 100.0 against 2 and
    // 190.0 on the next line), so the table can show which ones a partly given record started
    // from.
    WithRequired owner{"me", 3};
    TransferPrefs transfers{5, 100.0f};
    std::vector<FavGroup> groups;
    std::vector<WithRequired> named;
    std::vector<MarkNote> marks;
    std::vector<std::string> tags;
    std::optional<FolderLook> look;
    bool operator==(const Shelf&) const = default;
};
template <>
struct RecordFields<Shelf> {
    static constexpr std::string_view type_name = "Shelf";
    static constexpr auto fields() {
        return std::tuple{required_field("title", &Shelf::title), record_field("view", &Shelf::view),
                          record_field("owner", &Shelf::owner),   record_field("transfers", &Shelf::transfers),
                          record_field("groups", &Shelf::groups), record_field("named", &Shelf::named),
                          record_field("marks", &Shelf::marks),   record_field("tags", &Shelf::tags),
                          record_field("look", &Shelf::look)};
    }
};

namespace {

// What one policy makes of a text: the value and what was stepped over (the
// count and the first reason), or the error that failed the read.
struct PolicyOutcome {
    std::optional<Shelf> value;  // nothing: the read fails
    std::string message;         // the error, or the first step's reason
    std::size_t left_out = 0;
};
PolicyOutcome reads(Shelf value, std::size_t left_out = 0, std::string first = {}) {
    return {std::move(value), std::move(first), left_out};
}
PolicyOutcome fails(std::string message) { return {std::nullopt, std::move(message), 0}; }

Shelf shelf(const std::function<void(Shelf&)>& change = {}) {
    Shelf s;
    s.title = "t";
    // Calling an empty std::function throws, so the plain shelf, with just its title set, has to
    // skip the call.
    if (change) change(s);
    return s;
}

}  // namespace

TEST(RecordPolicy, OneTableOfTextsReadStrictlyAndLeniently) {
    struct Case {
        std::string_view label;
        std::string text;
        PolicyOutcome strict;
        PolicyOutcome lenient;
    };
    // Shared by both policies: the strict read fails with this message, the lenient one keeps it
    // as its first reason. Column 17 is where Tiles starts, counted from 1 in
    // (title:"t",view:Tiles).
    const std::string bad_view = "Unknown variant Tiles of enum FView (expected one of Details, Icons, Columns, "
                                 "Gallery) at line 1, column 17.";
    // Strict reading fails at the first problem. Lenient reading counts it and goes on: a bad
    // field keeps the default its record holds. With view given three times it ends as Details,
    // neither the first nor the last value, and counts 2, one per repeat. In transfers, 256 is out
    // of range, so at_once stays 5 while panel_height becomes 1.0; with Tiles that makes two
    // steps. A missing title, a wrong type name or a text that breaks off inside a list fails both
    // ways.
    const std::vector<Case> cases{
        {"whole", R"((title:"t",view:Icons,zoom:[1,(a:2)]))", reads(shelf([](Shelf& s) { s.view = FView::Icons; })),
         reads(shelf([](Shelf& s) { s.view = FView::Icons; }))},
        // the record itself
        {"missing required field", "(view:Icons)",
         fails("The Shelf record lacks its field title at line 1, column 13."),
         fails("The Shelf record lacks its field title at line 1, column 13.")},
        {"another type name", R"(Other(title:"t"))", fails("Expected the Shelf record at line 1, column 1."),
         fails("Expected the Shelf record at line 1, column 1.")},
        {"field twice", R"((title:"t",view:Icons,view:Gallery))",
         fails("The field view occurs twice in the Shelf record at line 1, column 28."),
         reads(shelf(), 1, "The field view occurs twice in the Shelf record at line 1, column 28.")},
        {"field three times: each repeat counts", R"((title:"t",view:Icons,view:Gallery,view:Icons))",
         fails("The field view occurs twice in the Shelf record at line 1, column 28."),
         reads(shelf(), 2, "The field view occurs twice in the Shelf record at line 1, column 28.")},
        {"unknown enum variant", R"((title:"t",view:Tiles))", fails(bad_view), reads(shelf(), 1, bad_view)},
        {"trailing text", R"((title:"t") x)", fails("Unexpected text after the record at line 1, column 13."),
         reads(shelf(), 1, "Unexpected text after the record at line 1, column 13.")},
        {"too broken to step over", R"((title:"t",groups:[(name:"a")",
         fails("Expected \",\" or \")\" at line 1, column 29."),
         fails("Expected \",\" or \")\" at line 1, column 29.")},
        // a field's record
        {"a field's record starts from the defaults its record holds", R"((title:"t",owner:(name:"x")))",
         reads(shelf([](Shelf& s) { s.owner = {"x", 7}; })), reads(shelf([](Shelf& s) { s.owner = {"x", 3}; }))},
        {"a field's record lacking its required field keeps its default", R"((title:"t",owner:(count:1)))",
         fails("The WithRequired record lacks its field name at line 1, column 27."),
         reads(shelf(), 1, "The WithRequired record lacks its field name at line 1, column 27.")},
        {"a field's record falls back field by field, and its steps count",
         R"((title:"t",transfers:(at_once:256,panel_height:1.0),view:Tiles))",
         fails("The number 256 is out of range (0 to 255) at line 1, column 31."),
         reads(shelf([](Shelf& s) { s.transfers.panel_height = 1.0f; }), 2,
               "The number 256 is out of range (0 to 255) at line 1, column 31.")},
        {"an optional record is read whole", R"((title:"t",look:Some((view:Icons,view:Icons))))",
         fails("The field view occurs twice in the FolderLook record at line 1, column 39."),
         reads(shelf(), 1, "The field view occurs twice in the FolderLook record at line 1, column 39.")},
        // list elements
        {"a list element lacking its required field", R"((title:"t",named:[(count:1),(name:"a")]))",
         fails("The WithRequired record lacks its field name at line 1, column 28."),
         reads(shelf([](Shelf& s) { s.named = {{"a", 7}}; }), 1,
               "The WithRequired record lacks its field name at line 1, column 28.")},
        {"a field twice in a list element", R"((title:"t",named:[(name:"a",name:"b"),(name:"c")]))",
         fails("The field name occurs twice in the WithRequired record at line 1, column 34."),
         reads(shelf([](Shelf& s) { s.named = {{"c", 7}}; }), 1,
               "The field name occurs twice in the WithRequired record at line 1, column 34.")},
        {"a wrong kind in a list element", R"((title:"t",groups:[(name:"a",folded:1),(name:"b")]))",
         fails("Expected true or false at line 1, column 37."),
         reads(shelf([](Shelf& s) { s.groups = {FavGroup{"b", {}, false}}; }), 1,
               "Expected true or false at line 1, column 37.")},
        {"a wrong kind in a nested list leaves out only its element",
         R"((title:"t",groups:[(name:"a",items:[(path:5),(path:"/p")])]))",
         fails("Expected a text at line 1, column 43."),
         reads(shelf([](Shelf& s) { s.groups = {FavGroup{"a", {Fav{"", "/p"}}, false}}; }), 1,
               "Expected a text at line 1, column 43.")},
        {"an element left out counts once, whatever it stepped over",
         R"((title:"t",groups:[(name:"a",items:[(path:5)],folded:1)]))", fails("Expected a text at line 1, column 43."),
         reads(shelf(), 1, "Expected true or false at line 1, column 54.")},
        {"a list of texts in a list element is read whole", R"((title:"t",marks:[(tags:["a",1]),(note:"y")]))",
         fails("Expected a text at line 1, column 30."),
         reads(shelf([](Shelf& s) { s.marks = {MarkNote{{}, "y"}}; }), 1, "Expected a text at line 1, column 30.")},
        {"a list of texts leaves out its own", R"((title:"t",tags:["a",1,"b"]))",
         fails("Expected a text at line 1, column 22."),
         reads(shelf([](Shelf& s) { s.tags = {"a", "b"}; }), 1, "Expected a text at line 1, column 22.")},
    };
    // An ASSERT in this lambda leaves only the lambda, so the other rows and the other policy
    // still run. The notes are compared only after a success.
    auto check = [](const RecordResult<Shelf>& value, const ReadNotes& notes, const PolicyOutcome& expected) {
        if (!expected.value) {
            ASSERT_FALSE(value.has_value());
            EXPECT_EQ(value.error().message, expected.message);
            return;
        }
        ASSERT_TRUE(value.has_value()) << value.error().message;
        EXPECT_EQ(*value, *expected.value);
        EXPECT_EQ(notes.left_out, expected.left_out);
        EXPECT_EQ(notes.first, expected.message);
    };
    // In lists a problem costs the element that holds it, not the list: ["a",1,"b"] becomes a and
    // b. A list of records inside an element leaves out its own elements, but a list of texts
    // there is read whole, so the 1 in tags drops the entire mark. Where path:5 and folded:1 meet
    // in one group, the group is dropped once: the count is 1 and the reason is that of folded,
    // the step made inside the group no longer counting.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        {
            SCOPED_TRACE("strict");
            check(from_record_text<Shelf>(c.text), ReadNotes{}, c.strict);
        }
        {
            SCOPED_TRACE("lenient");
            auto read = read_lenient_text<Shelf>(c.text);
            // Takes the lenient result apart into the form check expects: the bare value or the
            // error, with the notes next to it.
            check(read ? RecordResult<Shelf>(read->value) : std::unexpected(read.error()),
                  read ? read->notes : ReadNotes{}, c.lenient);
        }
    }
}

// --- the enumerations of the saved records -----------------------------------

template <class E>
void check_enum() {
    using N = EnumNames<E>;
    // Counts through the names and casts the index, so the enumerators must run from 0 without
    // gaps, in the order of the names.
    for (std::size_t i = 0; i < N::names.size(); ++i) {
        const auto value = static_cast<E>(i);
        auto text = to_record_text(value);
        ASSERT_TRUE(text.has_value());
        // None is the one name that needs the raw form; the others must come out bare.
        const std::string expected = N::names[i] == "None" ? "r#None" : std::string(N::names[i]);
        EXPECT_EQ(*text, expected);
        auto back = from_record_text<E>(*text);
        ASSERT_TRUE(back.has_value()) << back.error().message;
        EXPECT_EQ(*back, value);
        // only the exact name: no other case, no quotes, no index
        std::string lower(N::names[i]);
        for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string upper(N::names[i]);
        for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // For Details these are details, DETAILS, "Details" in quotes, its index, Detailsx and
        // etails. A name added to an enumeration must mix upper and lower case, and must not turn
        // into another of its names when an x is added or the first letter is dropped, or the test
        // fails.
        for (const std::string& bad : {lower, upper, "\"" + std::string(N::names[i]) + "\"", std::to_string(i),
                                       std::string(N::names[i]) + "x", std::string(N::names[i]).substr(1)}) {
            auto read = from_record_text<E>(bad);
            EXPECT_FALSE(read.has_value()) << N::type_name << " " << bad;
        }
    }
    auto unknown = from_record_text<E>("Nope");
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(unknown.error().kind, RecordErrorKind::UnknownVariant);
    EXPECT_NE(unknown.error().message.find("Nope"), std::string::npos);
    EXPECT_NE(unknown.error().message.find(std::string(N::type_name)), std::string::npos);
    // Finding the last name in the message shows that the list of expected names runs to its end.
    EXPECT_NE(unknown.error().message.find(std::string(N::names.back())), std::string::npos);
}

TEST(SavedEnumerations, WriteTheirNamesAndReadOnlyExactNames) {
    check_enum<Workspace>();
    check_enum<FSort>();
    check_enum<FView>();
    check_enum<FGroup>();
    check_enum<Density>();
    check_enum<Split>();
    check_enum<Follow>();
    check_enum<Ends>();
    check_enum<View>();
    check_enum<FilterMode>();
    // The loop can't notice if names and enumerators change places together, as it goes by index
    // alone; these two lines fix the numbers themselves.
    EXPECT_EQ(static_cast<int>(Workspace::Remote), 2);
    EXPECT_EQ(static_cast<int>(Workspace::Analysis), 1);
}

TEST(SavedEnumerations, AFieldReadsTheNameBare) {
    // A specialisation of RecordFields can't be written inside a function, so the field tuple is
    // made here and passed straight to read_record_fields and write_record_fields.
    struct Rec {
        Workspace workspace = Workspace::Files;
        Ends ends = Ends::Loop;
        Density density = Density::Comfortable;
    };
    const auto fields = std::tuple{record_field("workspace", &Rec::workspace), record_field("ends", &Rec::ends),
                                   record_field("density", &Rec::density)};
    auto read = [&](std::string_view text) {
        RecordReader in(text);
        Rec rec;
        // Fills in rec over its defaults, which is why () reads as a complete record further down.
        // The error itself is dropped, as the checks only ask whether the read worked.
        auto s = read_record_fields(in, "FilesPrefs", fields, rec);
        return s ? std::optional<Rec>(rec) : std::nullopt;
    };
    auto good = read("(workspace:Remote,ends:PingPong,density:Compact)");
    ASSERT_TRUE(good.has_value());
    EXPECT_EQ(good->workspace, Workspace::Remote);
    EXPECT_EQ(good->ends, Ends::PingPong);
    EXPECT_EQ(good->density, Density::Compact);
    auto missing = read("()");
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->density, Density::Comfortable);
    // Wrong case, quotes and the index are refused in a field too, and a variant without data may
    // not carry empty parentheses.
    for (std::string_view bad : {"(workspace:files)", "(workspace:\"Files\")", "(workspace:0)", "(density:compact)",
                                 "(ends:PingPong())"})
        EXPECT_FALSE(read(bad).has_value()) << bad;

    RecordWriter out;
    Rec rec{Workspace::Files, Ends::PingPong, Density::Compact};
    ASSERT_TRUE(write_record_fields(out, "FilesPrefs", fields, rec));
    // The fields come in the order of the tuple, and the type name given to the writer doesn't
    // appear.
    EXPECT_EQ(out.text(), "(workspace:Files,ends:PingPong,density:Compact)");
}

}  // namespace quill
