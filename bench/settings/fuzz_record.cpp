// libFuzzer target: the record reader over arbitrary bytes must neither
// crash nor hang, and whatever it accepts must write back and read again
// to the same value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/record.hpp"
#include "saved/enums.hpp"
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
    return 0;
}
