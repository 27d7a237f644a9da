#pragma once
// Loading the saved workspace records so that damage costs as little as
// possible: each is read under the lenient policy of the record notation
// (settings/record.hpp), which steps over a part that can't be read and
// counts each step.
//
// The loader marks a text that needed any of them, so the store keeps the
// text as it was beside itself before the first save that replaces it.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "settings/record.hpp"
#include "settings/store.hpp"

namespace quill {

// The record under `key`: nothing when the key has no text or the text is
// too broken to read. A text that was read only in part, or not at all, is
// marked so that the store keeps it aside before the first save replaces
// it; either way a line goes to the error stream.
template <class T>
std::optional<T> load_saved_record(SettingsStore& store, std::string_view key) {
    auto text = store.get(key);
    if (!text) return std::nullopt;
    auto read = read_lenient_text<T>(*text);
    const std::string name(key);
    if (!read) {
        log_store_problem("the saved record \"" + name + "\" can't be read, so it starts from its defaults: " +
                          read.error().message);
        store.mark_unreadable(name);
        return std::nullopt;
    }
    if (read->notes.left_out > 0) {
        log_store_problem("the saved record \"" + name + "\" was read without " +
                          std::to_string(read->notes.left_out) + " part(s) that can't be read; the first: " +
                          read->notes.first);
        store.mark_unreadable(name);
    }
    return std::move(read->value);
}

}  // namespace quill
