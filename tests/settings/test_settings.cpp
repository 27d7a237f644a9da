// The Settings record: its exact default text, reading with defaults and
// failures, the scan options it gives, the administrator choice file, and
// settings kept from one run to the next.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include "settings/settings.hpp"
#include "settings/store.hpp"
#include "support/temp_folder.hpp"

namespace quill {
namespace {

namespace fs = std::filesystem;

// Checks the settings text and its way to disk and back. The record tests turn Settings into
// compact text and read it again, with changed() as a record that differs from the defaults in
// each stored field and top_fields() to cut the text into fields that can be counted and
// reordered. The admin-mode test works on a small file of its own, since that choice is not part
// of the record text. The store tests save and flush through one SettingsStore and open another on
// the same folder, so what they compare has gone through the file.
constexpr std::string_view kDefaultText =
    "(theme:System,units:Binary,stripes:true,live_tree:true,check_updates:true,exclude_folders:\"\","
    "exclude_files:\"\",include_files:\"\",min_file_size:0,max_age_days:0,col_percent:true,col_files:true,"
    "col_modified:true,tile_style:Modern,brightness:0.88,cushion:0.87,height:0.38,scale:0.91,light_x:-1.0,"
    "light_y:-1.0,show_grid:false,show_labels:true,grid_color:((0,0,0,255)),selection_color:((255,255,255,255)),"
    "smooth_zoom:true,zoom_sensitivity:1.0,anim_speed:1.0,lighting:true,light_level:Normal,depth_effect:true,"
    "one_file_system:true,skip_hidden:false,threads:0)";

using testing::TempFolder;

// A field lost by the writer or the reader would come back as its default and break the equality
// checks, so a new stored field needs a non-default value here too. admin is left alone because
// the text does not carry it.
Settings changed() {
    Settings s;
    s.theme = Theme::Dark;
    s.units = SizeUnits::Decimal;
    s.stripes = false;
    s.live_tree = false;
    s.check_updates = false;
    // Quotes and line ends have to be escaped in the text, and the commas between fields must
    // still be found after them.
    s.exclude_folders = "/proc\n/data/Old \"quoted\"\n";
    s.exclude_files = "*.tmp\n~$*";
    s.include_files = "*.exr";
    // The largest 64-bit value; the failure test shows that one more is refused.
    s.min_file_size = std::numeric_limits<std::uint64_t>::max();
    s.max_age_days = 4294967295u;
    s.col_percent = false;
    s.col_files = false;
    s.col_modified = false;
    s.tile_style = TileStyle::Classic;
    s.brightness = 5.0f;
    s.cushion = 0.0f;
    // Negative zero compares equal to 0.0, so the equality check can't notice a lost sign. The
    // search for "height:-0.0" in the round trip test does.
    s.height = -0.0f;
    s.scale = 1e-7f;
    s.light_x = 2.0f;
    s.light_y = 1e20f;
    s.show_grid = true;
    s.show_labels = false;
    s.grid_color = {1, 2, 3, 4};
    s.selection_color = {250, 0, 128, 0};
    s.smooth_zoom = false;
    s.zoom_sensitivity = 0.0f;
    s.anim_speed = 2.5f;
    s.lighting = false;
    s.light_level = LightLevel::Strong;
    s.depth_effect = false;
    s.one_file_system = false;
    s.skip_hidden = true;
    s.threads = 1'000'000'000'000ull;
    return s;
}

// The top-level fields of a compact record text, split at their commas.
std::vector<std::string> top_fields(std::string_view text) {
    std::vector<std::string> out;
    // Counts open brackets, so the commas inside ((1,2,3,4)) stay within their field.
    int depth = 0;
    bool quoted = false;
    std::string current;
    // Skips the first and last characters, taken to be the outer parentheses, so a text with a
    // record name in front would be split wrongly. Writing i + 1 < size() instead of subtracting
    // from size() keeps an empty text from wrapping round.
    for (std::size_t i = 1; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            current += c;
            // Takes the character after a backslash along with it, so an escaped quote does not
            // end the quoted part.
            if (c == '\\') current += text[++i];
            else if (c == '"') quoted = false;
            continue;
        }
        if (c == '"') quoted = true;
        if (c == '(' || c == '[') ++depth;
        if (c == ')' || c == ']') --depth;
        if (c == ',' && depth == 0) {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // No comma follows the last field, so it is added here. An empty record "()" therefore gives
    // one empty field, not none.
    out.push_back(current);
    return out;
}

TEST(SettingsRecord, DefaultTextIsExactAndReadsBackEqual) {
    auto text = to_record_text(Settings::defaults());
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, kDefaultText);
    auto back = from_record_text<Settings>(*text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, Settings::defaults());
    // Ties the constant to the real text: the default text splits into 33 fields.
    EXPECT_EQ(top_fields(*text).size(), Settings::kStoredFields);
}

TEST(SettingsRecord, EveryFieldSurvivesTheRoundTripInAnyOrder) {
    Settings s = changed();
    s.admin = AdminMode::Always;  // never part of the text
    auto text = to_record_text(s);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->find("admin"), std::string::npos);
    for (std::string_view part : {R"(exclude_files:"*.tmp\n~$*")", "theme:Dark,units:Decimal,", "height:-0.0,scale:1e-7,",
                                  "light_y:1e20,", "grid_color:((1,2,3,4)),", "threads:1000000000000)"})
        EXPECT_NE(text->find(part), std::string::npos) << part;
    auto back = from_record_text<Settings>(*text);
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // Reading leaves admin at its default. It takes part in equality, so it is set by hand before
    // the whole records are compared.
    EXPECT_EQ(back->admin, AdminMode::Ask);
    back->admin = AdminMode::Always;
    EXPECT_EQ(*back, s);

    auto fields = top_fields(*text);
    ASSERT_EQ(fields.size(), Settings::kStoredFields);
    std::reverse(fields.begin(), fields.end());
    // Besides the reversed order, this text has a record name, line breaks, a comma after the last
    // field and a closing line comment, all of which the reader must accept.
    std::string reversed = "Settings(";
    for (const auto& f : fields) reversed += f + ",\n  ";
    reversed += ") // end";
    auto again = from_record_text<Settings>(reversed);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    again->admin = AdminMode::Always;
    EXPECT_EQ(*again, s);
}

TEST(SettingsRecord, MissingUnknownAndAdminFields) {
    // Each of these texts must read as the plain defaults: an absent field takes its default, and
    // an unknown one is skipped whatever the shape of its value, nested lists, maps and named
    // records included.
    const std::vector<std::pair<std::string_view, std::string_view>> defaults{
        {"empty record", "()"},
        {"named empty record", "Settings ( )"},
        {"unknown scalar", "(later_option:3)"},
        {"unknown list and record", "(later:[1,(a:\"x\")],more:Deep(inner:{\"k\":Some(1.5)}))"},
        {"admin is unknown in the text", "(admin:Always)"},
    };
    for (const auto& [label, text] : defaults) {
        SCOPED_TRACE(label);
        auto read = from_record_text<Settings>(text);
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(*read, Settings::defaults());
    }
    // A colour has two pairs of parentheses, one for the record and one for its four numbers; the
    // failure test refuses the form with a single pair. The unknown list between two known fields
    // must not disturb either of them.
    auto some = from_record_text<Settings>("(theme:Dark,future:[1,2],grid_color:((9,8,7,6)))");
    ASSERT_TRUE(some.has_value());
    EXPECT_EQ(some->theme, Theme::Dark);
    EXPECT_EQ(some->grid_color, (Rgba{9, 8, 7, 6}));
    EXPECT_EQ(some->selection_color, (Rgba{255, 255, 255, 255}));  // missing: opaque white
    auto no_grid = from_record_text<Settings>("(selection_color:((0,0,0,0)))");
    ASSERT_TRUE(no_grid.has_value());
    EXPECT_EQ(no_grid->grid_color, (Rgba{0, 0, 0, 255}));  // missing: opaque black
    // Out-of-window values are kept as stored.
    auto wild = from_record_text<Settings>("(brightness:5.0,zoom_sensitivity:0.0,threads:18446744073709551615)");
    ASSERT_TRUE(wild.has_value());
    EXPECT_EQ(wild->brightness, 5.0f);
    EXPECT_EQ(wild->zoom_sensitivity, 0.0f);
    EXPECT_EQ(wild->threads, std::numeric_limits<std::uint64_t>::max());
}

TEST(SettingsRecord, FailuresGiveNoRecord) {
    struct Bad {
        std::string_view text;
        RecordErrorKind kind;
        // Words that must all occur in the error message. An empty list means that only the kind
        // is checked.
        std::vector<std::string_view> mentions;
    };
    // The number cases sit just past their limits: 4294967296 is 2^32, 18446744073709551616 is
    // 2^64, and 256 is one more than a colour byte holds.
    const std::vector<Bad> cases{
        {"(theme:Dark,theme:Dark)", RecordErrorKind::RepeatedField, {"theme", "Settings"}},
        {"(theme:dark)", RecordErrorKind::UnknownVariant, {"dark", "Theme", "System, Dark, Light"}},
        {"(light_level:normal)", RecordErrorKind::UnknownVariant, {"LightLevel", "Subtle, Normal, Strong"}},
        {"(units:Binary())", RecordErrorKind::Syntax, {}},
        {"(max_age_days:-1)", RecordErrorKind::UnexpectedKind, {}},
        {"(max_age_days:4294967296)", RecordErrorKind::UnexpectedKind, {}},
        {"(min_file_size:18446744073709551616)", RecordErrorKind::UnexpectedKind, {}},
        {"(grid_color:((0,0,0)))", RecordErrorKind::UnexpectedKind, {}},
        {"(grid_color:((0,0,0,0,0)))", RecordErrorKind::UnexpectedKind, {}},
        {"(grid_color:((0,0,0,256)))", RecordErrorKind::UnexpectedKind, {}},
        {"(grid_color:(0,0,0,255))", RecordErrorKind::UnexpectedKind, {}},
        {"(stripes:1)", RecordErrorKind::UnexpectedKind, {}},
        {"(exclude_files:[\"*.tmp\"])", RecordErrorKind::UnexpectedKind, {}},
        {"Prefs()", RecordErrorKind::UnexpectedKind, {"Settings"}},
        {"[]", RecordErrorKind::UnexpectedKind, {"Settings"}},
        {"(theme:Dark) trailing", RecordErrorKind::TrailingCharacters, {}},
        {"(theme Dark)", RecordErrorKind::Syntax, {}},
        {"(\"theme\":Dark)", RecordErrorKind::Syntax, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = from_record_text<Settings>(c.text);
        // An ASSERT leaves the whole test, so error() is never asked of a successful read, but the
        // cases after a failing one don't run either.
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, c.kind) << read.error().message;
        for (auto word : c.mentions) EXPECT_NE(read.error().message.find(word), std::string::npos) << word;
    }
}

TEST(SettingsRecord, FieldNamesAndEquality) {
    // The index is the field's place in the text, counted from zero, so threads, the last of 33,
    // gives 32. Inserting a field earlier shifts the numbers after it.
    EXPECT_EQ(Settings::field_from_name("theme"), 0u);
    EXPECT_EQ(Settings::field_from_name("grid_color"), 22u);
    EXPECT_EQ(Settings::field_from_name("threads"), 32u);
    for (std::string_view other : {"admin", "Theme", "theme ", "", "r#theme"})
        EXPECT_FALSE(Settings::field_from_name(other).has_value()) << other;

    Settings a;
    Settings b;
    b.brightness = std::nanf("");
    EXPECT_NE(b, b);  // a NaN field never equals itself
    a.light_x = 0.0f;
    // Also overwrites the NaN in b, without which the next comparison could not succeed.
    b = a;
    b.light_x = -0.0f;
    // Floats are compared as numbers and not as bits, so 0.0 and -0.0 are equal.
    EXPECT_EQ(a, b);
    b.admin = AdminMode::Never;
    EXPECT_NE(a, b);
}

TEST(AdminModeFile, ReadsOnlyTheExactWords) {
    TempFolder dir;
    const auto file = dir.path() / "admin-mode";
    // Binary mode writes "\r\n" as it stands, and truncation leaves nothing of a longer earlier
    // text. The stream closes when the lambda returns, so the read that follows sees the whole
    // file.
    auto put = [&](std::string_view text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    };
    EXPECT_EQ(read_admin_mode(dir.str()), AdminMode::Ask);  // no file
    // White space around the word is dropped, but the word itself must match exactly: another
    // case, two words or a stray byte all give Ask.
    const std::vector<std::pair<std::string_view, AdminMode>> cases{
        {"  always\r\n", AdminMode::Always}, {"never", AdminMode::Never},  {"Always", AdminMode::Ask},
        {"", AdminMode::Ask},                {"ask", AdminMode::Ask},      {"always never", AdminMode::Ask},
        {"\xff", AdminMode::Ask},
    };
    for (const auto& [text, mode] : cases) {
        put(text);
        EXPECT_EQ(read_admin_mode(dir.str()), mode) << text;
    }
    EXPECT_EQ(read_admin_mode((dir.path() / "missing").string()), AdminMode::Ask);

    const auto nested = (dir.path() / "a" / "data").string();
    write_admin_mode(nested, AdminMode::Never);
    // Five bytes are just "never", with no line end after it. The folders above the file were made
    // by the write.
    EXPECT_EQ(fs::file_size(fs::path(nested) / "admin-mode"), 5u);
    EXPECT_EQ(read_admin_mode(nested), AdminMode::Never);
    write_admin_mode(nested, AdminMode::Always);
    EXPECT_EQ(read_admin_mode(nested), AdminMode::Always);
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(nested)) ++files;
    EXPECT_EQ(files, 1u);  // no temporary left beside it
}

TEST(SettingsStoreRoundTrip, SettingsWrittenByOneRunAreReadByTheNext) {
    TempFolder dir;
    const std::string data = (dir.path() / "Quillaton" / "data").string();  // does not exist yet
    {
        // This block destroys the first store before the second opens, so the second can only know
        // what reached the file.
        auto store = SettingsStore::open(data);
        // A record that was never saved is no fault: the load gives nothing and the store has no
        // notice to show.
        EXPECT_FALSE(load_record<Settings>(store, "settings").has_value());
        EXPECT_FALSE(store.notice().has_value());
        save_record(store, "settings", changed());
        ASSERT_TRUE(store.flush());
    }
    {
        auto store = SettingsStore::open(data);
        EXPECT_FALSE(store.notice().has_value());
        auto loaded = load_record<Settings>(store, "settings");
        ASSERT_TRUE(loaded.has_value());
        EXPECT_EQ(*loaded, changed());
        // The stored text is the compact record.
        EXPECT_EQ(store.get("settings"), to_record_text(changed()).value());
    }
}

TEST(SettingsStoreRoundTrip, UnreadableRecordIsKeptBeforeItIsReplaced) {
    TempFolder dir;
    // A well-formed text with a repeated field, so the store file itself reads well and only this
    // record fails.
    const std::string bad = "(theme:Dark,theme:Light)";
    {
        auto store = SettingsStore::open(dir.str());
        ASSERT_TRUE(store.set("settings", bad));
        ASSERT_TRUE(store.set("files", "(kept:true)"));
        ASSERT_TRUE(store.flush());
    }
    auto store = SettingsStore::open(dir.str());
    // The load has to come before the save: the test marks nothing itself, so it is the failed
    // load that makes the store keep the old text when it is replaced.
    EXPECT_FALSE(load_record<Settings>(store, "settings").has_value());  // the defaults are used
    save_record(store, "settings", Settings::defaults());
    ASSERT_TRUE(store.flush());

    std::vector<fs::path> kept;
    for (const auto& e : fs::directory_iterator(dir.path()))
        if (e.path().filename().string().starts_with("settings.unreadable-")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept[0], std::ios::binary);
    // The extra parentheses round the first argument keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, bad);
    auto reopened = SettingsStore::open(dir.str());
    auto loaded = load_record<Settings>(reopened, "settings");
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, Settings::defaults());
    // Setting one bad record aside must leave the store's other entries untouched.
    EXPECT_EQ(reopened.get("files"), "(kept:true)");
}

TEST(ScanFilterKey, ThreadsAreNotPartOfIt) {
    Settings a;
    Settings b = a;
    b.threads = 7;
    EXPECT_EQ(scan_filter_settings(a), scan_filter_settings(b));
    // Negated rather than set to a fixed value, so it differs from a whatever the default is.
    b.skip_hidden = !a.skip_hidden;
    EXPECT_NE(scan_filter_settings(a), scan_filter_settings(b));
    // Starts again from a, so that exclude_files is the only difference here; b already differs in
    // skip_hidden.
    Settings c = a;
    c.exclude_files = "*.tmp";
    EXPECT_NE(scan_filter_settings(a), scan_filter_settings(c));
}

}  // namespace
}  // namespace quill
