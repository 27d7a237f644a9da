#pragma once
// Reading the saved workspace records so that damage costs as little as
// possible, and storing them.
//
// A saved record is read field by field. Where a part of its text is
// well-formed notation but does not read as what belongs there, that part
// alone is stepped over:
//   - a list element that fails as its record (a required field missing, a
//     field given twice, an unknown variant, a value of the wrong kind) is
//     left out, and the other elements load;
//   - a field of a record that is not a list element keeps its default when
//     its value fails or when the field is given twice;
//   - text after the record is ignored.
// Inside a list element the fields are read strictly (the element is left
// out whole), but a list of records within it still leaves out only its own
// failing elements: one bad favourite does not cost its group. Notation too
// broken to step over fails the whole read.
//
// Every step counts. The loader marks a text that needed any of them, so the
// store keeps the text as it was beside itself before the first save that
// replaces it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "settings/record.hpp"
#include "settings/store.hpp"

namespace quill {

// What a lenient read stepped over.
struct ReadNotes {
    std::size_t left_out = 0;  // list elements, field values and trailing texts
    std::string first;         // why the first of them was stepped over

    void note(const RecordError& why) {
        if (left_out++ == 0) first = why.message;
    }
    void add(const ReadNotes& other) {
        if (other.left_out == 0) return;
        if (left_out == 0) first = other.first;
        left_out += other.left_out;
    }
};

template <class T>
struct SavedRead {
    T value;
    ReadNotes notes;
};

namespace saved_detail {

enum class Reading : std::uint8_t {
    Fields,   // a record on its own or a field's record: fields fall back one by one
    Element,  // a list element: any failure fails the element
};

template <Reading M, class T>
RecordStatus read_part(RecordReader& in, T& value, ReadNotes& notes);

// Reads one value with `read` on a copy of the reader. When that fails but
// the value is well-formed notation, the reader steps over it, the failure
// is noted and the result is false; only a value that cannot be stepped
// over fails, with the reason it can't (the notation's, which says more
// than the first thing that did not fit).
template <class F>
RecordResult<bool> read_or_step_over(RecordReader& in, ReadNotes& notes, F&& read) {
    RecordReader trial = in;
    ReadNotes inner;
    auto status = read(trial, inner);
    if (status) {
        in = std::move(trial);
        notes.add(inner);
        return true;
    }
    if (auto skipped = in.skip_value(); !skipped) return std::unexpected(skipped.error());
    notes.note(status.error());
    return false;
}

// A list whose failing elements are left out.
template <class E, class A>
RecordStatus read_list_leaving_out(RecordReader& in, std::vector<E, A>& value, ReadNotes& notes) {
    std::vector<E, A> result;
    if (auto s = in.begin_list(); !s) return s;
    for (;;) {
        auto more = in.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        E item{};
        auto kept = read_or_step_over(
            in, notes, [&](RecordReader& r, ReadNotes& n) { return read_part<Reading::Element>(r, item, n); });
        if (!kept) return std::unexpected(kept.error());
        if (*kept) result.push_back(std::move(item));
    }
    value = std::move(result);
    return {};
}

// A record through its field list; `value` holds the defaults and is changed
// only on success.
template <Reading M, class T>
RecordStatus read_saved_record(RecordReader& in, T& value, ReadNotes& notes) {
    using Names = RecordFields<T>;
    constexpr auto fields = Names::fields();
    constexpr std::size_t n = std::tuple_size_v<std::remove_const_t<decltype(fields)>>;
    std::array<bool, n> seen{};
    std::array<bool, n> twice{};
    T result = value;
    if (auto s = in.begin_record(Names::type_name); !s) return s;
    for (;;) {
        auto name = in.next_field();
        if (!name) return std::unexpected(name.error());
        if (!*name) break;
        bool known = false;
        RecordStatus status;
        record_detail::for_each_indexed(fields, [&](auto index, const auto& f) {
            if (known || f.name != **name) return;
            known = true;
            if (seen[index]) {
                // Neither value can be trusted: the field keeps its default.
                auto repeated = record_detail::repeated_field(in, f.name, Names::type_name);
                if constexpr (M == Reading::Element) {
                    status = std::unexpected(std::move(repeated));
                } else {
                    twice[index] = true;
                    notes.note(repeated);
                    status = in.skip_value();
                }
                return;
            }
            seen[index] = true;
            auto& member = result.*(f.member);
            if constexpr (M == Reading::Element) {
                status = read_part<Reading::Element>(in, member, notes);
            } else {
                auto kept = read_or_step_over(in, notes, [&](RecordReader& r, ReadNotes& inner) {
                    return read_part<Reading::Fields>(r, member, inner);
                });
                if (!kept) status = std::unexpected(kept.error());
            }
        });
        if (!known) status = in.skip_value();
        if (!status) return status;
    }
    RecordStatus status;
    record_detail::for_each_indexed(fields, [&](auto index, const auto& f) {
        if (status && f.required && !seen[index])
            status = std::unexpected(record_detail::missing_field(in, f.name, Names::type_name));
        if (twice[index]) result.*(f.member) = value.*(f.member);
    });
    if (!status) return status;
    value = std::move(result);
    return {};
}

template <class T>
inline constexpr bool is_list = record_detail::is_vector<T>::value;

template <Reading M, class T>
RecordStatus read_part(RecordReader& in, T& value, ReadNotes& notes) {
    if constexpr (is_list<T>) {
        // Inside a list element only lists of records bend; a list of texts
        // there (a program's arguments) is read whole or not at all.
        if constexpr (M == Reading::Fields || record_detail::HasFields<typename T::value_type>)
            return read_list_leaving_out(in, value, notes);
        else
            return read_value(in, value);
    } else if constexpr (record_detail::HasFields<T> && !record_detail::HasCodec<T>) {
        return read_saved_record<M>(in, value, notes);
    } else {
        return read_value(in, value);
    }
}

}  // namespace saved_detail

// Reads a saved record from the whole of `text`, stepping over what can be
// stepped over (see the top of this file). Fails only when the notation is
// too broken for that, or the text holds another record.
template <class T>
RecordResult<SavedRead<T>> read_saved_text(std::string_view text) {
    RecordReader in(text);
    SavedRead<T> read{T{}, {}};
    if (auto s = saved_detail::read_part<saved_detail::Reading::Fields>(in, read.value, read.notes); !s)
        return std::unexpected(s.error());
    if (auto end = in.finish(); !end) read.notes.note(end.error());
    return read;
}

// The record under `key`: nothing when the key has no text or the text is
// too broken to read. A text that was read only in part, or not at all, is
// marked so that the store keeps it aside before the first save replaces
// it; either way a line goes to the error stream.
template <class T>
std::optional<T> load_saved_record(SettingsStore& store, std::string_view key) {
    auto text = store.get(key);
    if (!text) return std::nullopt;
    auto read = read_saved_text<T>(*text);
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
