// libFuzzer target: the record reader over arbitrary bytes must neither
// crash nor hang, and whatever it accepts must write back and read again
// to the same value. The lenient readers of the saved workspace records
// ("files" and "custom_filter") likewise: whatever they read, even in part,
// writes a text that reads whole to the same record, and a text the strict
// reader takes they read whole to the same record.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/record.hpp"
#include "saved/custom.hpp"
#include "saved/enums.hpp"
#include "saved/files.hpp"
#include "saved/lenient.hpp"
#include "settings/settings.hpp"

namespace {

using quill::from_record_text;
using quill::to_indented_text;
using quill::to_record_text;

struct Look {
    quill::FView view = quill::FView::Details;
    quill::FGroup group = quill::FGroup::None;
    std::optional<std::string> path;
    std::vector<std::pair<std::string, std::uint8_t>> pairs;
    bool operator==(const Look&) const = default;
};

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "fuzz_record: %s\n", what);
    std::abort();
}

// A value that was read must write and read back to itself.
template <class T>
void round_trip(std::string_view text) {
    auto value = from_record_text<T>(text);
    if (!value) return;
    auto compact = to_record_text(*value);
    if (!compact) broken("a value that was read could not be written");
    auto again = from_record_text<T>(*compact);
    if (!again) broken("the compact text of a value could not be read");
    auto indented = to_indented_text(*value);
    if (!indented) broken("a value that was read could not be written indented");
    auto third = from_record_text<T>(*indented);
    if (!third) broken("the indented text of a value could not be read");
    auto second_text = to_record_text(*again);
    auto third_text = to_record_text(*third);
    if (!second_text || !third_text || *second_text != *compact || *third_text != *compact)
        broken("the round trip changed the value");
}

// A saved record read leniently must write back to a text that reads whole
// to the same record (compared by their texts, so that not-a-number
// compares too).
template <class T>
void saved_round_trip(std::string_view text) {
    auto read = quill::read_saved_text<T>(text);
    auto strict = from_record_text<T>(text);
    if (strict && (!read || read->notes.left_out != 0 ||
                   to_record_text(*strict).value_or("") != to_record_text(read->value).value_or("")))
        broken("a saved record the strict reader takes was not read whole the same");
    if (!read) return;
    auto compact = to_record_text(read->value);
    if (!compact) broken("a saved record that was read could not be written");
    auto again = quill::read_saved_text<T>(*compact);
    if (!again) broken("the text of a saved record could not be read");
    if (again->notes.left_out != 0) broken("the text of a saved record did not read whole");
    if (!from_record_text<T>(*compact)) broken("the text of a saved record was refused by the strict reader");
    auto second = to_record_text(again->value);
    if (!second || *second != *compact) broken("the round trip changed the saved record");
}

}  // namespace

template <>
struct quill::RecordFields<Look> {
    static constexpr std::string_view type_name = "Look";
    static constexpr auto fields() {
        return std::tuple{record_field("view", &Look::view), record_field("group", &Look::group),
                          record_field("path", &Look::path), record_field("pairs", &Look::pairs)};
    }
};

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    round_trip<quill::Settings>(text);
    round_trip<std::map<std::string, std::string>>(text);  // the store file
    round_trip<std::vector<Look>>(text);
    round_trip<std::vector<std::optional<std::tuple<float, std::int64_t, std::string>>>>(text);
    saved_round_trip<quill::FilesPrefs>(text);
    saved_round_trip<quill::CustomPrefs>(text);
    return 0;
}
