#pragma once
// The record notation: the text form of every saved record.
//
//   record     (name:"Work",items:[],folded:false)   fields in order, no type name
//   enum       Binary   Dir("C:\\Users")   r#None
//   option     None   Some(…)
//   list       [a,b]     tuple (a,b)     wrapper (x)     map {"k":v}
//   scalars    true 42 -5 0.88 1e16 "text\n"
//
// Two layouts: compact (no white space outside texts) and indented (one
// field, element or entry per line). The reader takes either, plus comments,
// trailing commas, fields in any order, an optional type name before a
// record's "(", and skips fields it does not know.
//
// Texts are byte strings. Invalid UTF-8 (ordinary in Linux file names) is
// written losslessly as \xHH escapes, which the reader turns back into the
// same bytes.
//
// Plain structs take part with a field list:
//
//   template <> struct RecordFields<Preset> {
//       static constexpr std::string_view type_name = "Preset";
//       static constexpr auto fields() {
//           return std::tuple{record_field("name", &Preset::name),
//                             record_field("pattern", &Preset::pattern)};
//       }
//   };
//
// enums with EnumNames<E> (type_name and names in declaration order), and
// anything else with a RecordCodec<T> specialisation (write and read).
// Members may be bool, integers, float, std::string, std::vector, std::optional,
// std::pair, std::tuple, std::array, std::map and any of the above.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace quill {

enum class RecordErrorKind : std::uint8_t {
    InvalidIdentifier,   // a name that cannot be written
    NestingTooDeep,      // more than 128 levels
    InvalidLayout,       // a layout text holding more than white space
    Syntax,              // malformed text at a position
    UnexpectedKind,      // a value of the wrong kind, or a number out of range
    UnknownVariant,      // a variant name the enum does not have
    RepeatedField,       // the same field twice in one record
    RepeatedKey,         // the same key twice in one map
    MissingField,        // a required field left out
    TrailingCharacters,  // more than white space and comments after the value
    InvalidUtf8,         // the text read is not UTF-8
};

struct RecordError {
    RecordErrorKind kind = RecordErrorKind::Syntax;
    std::string message;
    std::size_t position = 0;  // byte offset in the text read (0 for writes)
};

template <class T>
using RecordResult = std::expected<T, RecordError>;
using RecordStatus = RecordResult<void>;

// The indented layout: each text may hold only space, tab, LF, VT, FF, CR.
struct RecordLayout {
    std::string line_break = "\r\n";
    std::string indent = "    ";
    std::string separator = " ";
};

// Builds one text. Every begin_* is closed by its end_*; the counts given
// to begin_record/begin_list/begin_map say whether the container is empty
// (the indented layout breaks lines only in non-empty ones).
class RecordWriter {
public:
    RecordWriter() = default;                    // compact
    explicit RecordWriter(RecordLayout layout);  // indented; see to_indented_text

    RecordStatus begin_record(std::string_view type_name, std::size_t fields);
    RecordStatus field(std::string_view name);  // separator, name, ":"; the value follows
    RecordStatus end_record();

    RecordStatus begin_list(std::size_t elements);
    RecordStatus element();
    RecordStatus end_list();

    RecordStatus begin_map(std::size_t entries);
    RecordStatus entry();        // before each key
    RecordStatus entry_value();  // ":" between key and value
    RecordStatus end_map();

    RecordStatus begin_tuple();
    RecordStatus member();  // before each member
    RecordStatus end_tuple();

    RecordStatus unit_variant(std::string_view enum_name, std::string_view variant);
    RecordStatus begin_variant(std::string_view enum_name, std::string_view variant);  // Name(
    RecordStatus end_variant();

    void none();
    RecordStatus begin_some();
    RecordStatus end_some();

    RecordStatus begin_wrapper(std::string_view type_name);  // (
    RecordStatus end_wrapper();

    void write_bool(bool value);
    void write_u64(std::uint64_t value);
    void write_i64(std::int64_t value);
    void write_f32(float value);
    void write_text(std::string_view text);

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    enum class Kind : std::uint8_t { Record, List, Map, Tuple, Inline };
    struct Frame {
        Kind kind;
        char close;
        std::size_t count;  // members written so far
        bool lines;         // breaks lines (indented layout, non-empty)
    };
    RecordStatus open(Kind kind, char open_char, char close_char, std::size_t size);
    RecordStatus close(Kind kind);
    RecordStatus next_item();  // separator and indentation before a member
    void indent(std::size_t times);

    std::string out_;
    std::optional<RecordLayout> layout_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;  // open records, lists and maps (indentation)
};

// Reads one text from its start. Containers are read in a loop:
//   in.begin_record("Preset"); while (auto name = in.next_field(), ...) …
class RecordReader {
public:
    explicit RecordReader(std::string_view text);

    // Record: optional type name (which must equal type_name), then "(".
    RecordStatus begin_record(std::string_view type_name);
    // The next field's name with its ":" read, or nothing at ")" (read too).
    RecordResult<std::optional<std::string>> next_field();

    RecordStatus begin_list();
    RecordResult<bool> next_element();  // false at "]" (read)

    RecordStatus begin_tuple();
    RecordResult<bool> next_member();  // false at ")" (read)

    RecordStatus begin_map();
    RecordResult<bool> next_entry();  // false at "}" (read); the key follows
    RecordStatus entry_value();       // the ":" after a key

    // Option: false after "None"; true after "Some(" (then end_some).
    RecordResult<bool> begin_option();
    RecordStatus end_some();

    // Variants: the name (plain or r#), then for a variant with data
    // begin_variant_content ("(") … end_variant.
    RecordResult<std::string> read_identifier();
    RecordResult<std::size_t> read_unit_variant(std::string_view enum_name,
                                                const std::string_view* names, std::size_t count);
    RecordStatus begin_variant_content();
    RecordStatus end_variant();

    // Wrapper: optional type name, "(" … ")".
    RecordStatus begin_wrapper(std::string_view type_name);
    RecordStatus end_wrapper();

    RecordResult<bool> read_bool();
    RecordResult<std::uint64_t> read_u64(std::uint64_t max = std::numeric_limits<std::uint64_t>::max());
    RecordResult<std::int64_t> read_i64(std::int64_t min = std::numeric_limits<std::int64_t>::min(),
                                        std::int64_t max = std::numeric_limits<std::int64_t>::max());
    RecordResult<float> read_f32();
    RecordResult<std::string> read_text();

    // The next character after white space and comments ('\0' at the end),
    // for codecs that choose between shapes.
    RecordResult<char> peek();

    // Reads and drops one well-formed value of any shape.
    RecordStatus skip_value();

    // Only white space and comments may remain.
    RecordStatus finish();

    RecordError error(RecordErrorKind kind, std::string message) const;
    RecordError error_at(RecordErrorKind kind, std::size_t at, std::string message) const;

private:
    struct Frame {
        char close;
        bool first;
    };
    RecordStatus skip_space();
    RecordStatus expect(char c, std::string_view what);
    RecordStatus enter();  // counts a level of nesting
    RecordStatus open_container(char open_char, char close_char, std::string_view what);
    RecordStatus open_named(std::string_view type_name, std::string_view what);
    RecordResult<bool> next_in(char close);
    bool peek_is(char c);
    RecordResult<std::string> read_name_token(bool& raw);
    RecordResult<std::string> read_quoted();
    RecordResult<std::string> read_raw_text();
    RecordResult<std::string> read_number_token();
    RecordStatus skip_inner(std::size_t depth);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::vector<Frame> frames_;
    RecordStatus checked_utf8_;
};

// The text of a name as written: plain, or "r#" and the name; an error for a
// name that cannot be written.
RecordResult<std::string> identifier_text(std::string_view name);

// The shortest text of a 32-bit float in the notation's two shapes.
std::string f32_text(float value);

// The quoted text with the notation's escapes.
std::string quoted_text(std::string_view text);

// --- the generic layer -----------------------------------------------------

template <class E>
struct EnumNames;  // type_name and names (std::array of std::string_view)

template <class T>
struct RecordFields;  // type_name and fields() (a std::tuple of record_field)

template <class T>
struct RecordCodec;  // static write(RecordWriter&, const T&) and read(RecordReader&, T&)

template <class T, class M>
struct RecordField {
    std::string_view name;
    M T::*member;
    bool required = false;
};

template <class T, class M>
constexpr RecordField<T, M> record_field(std::string_view name, M T::*member) {
    return {name, member, false};
}
template <class T, class M>
constexpr RecordField<T, M> required_field(std::string_view name, M T::*member) {
    return {name, member, true};
}

namespace record_detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class... A>
struct is_tuple<std::tuple<A...>> : std::true_type {};
template <class T>
struct is_array : std::false_type {};
template <class T, std::size_t N>
struct is_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};

template <class T>
concept HasCodec = requires(RecordWriter& w, RecordReader& r, const T& cv, T& v) {
    { RecordCodec<T>::write(w, cv) } -> std::same_as<RecordStatus>;
    { RecordCodec<T>::read(r, v) } -> std::same_as<RecordStatus>;
};
template <class T>
concept HasFields = requires { RecordFields<T>::type_name; RecordFields<T>::fields(); };
template <class T>
concept HasEnumNames = std::is_enum_v<T> && requires { EnumNames<T>::names; EnumNames<T>::type_name; };

template <class T>
inline constexpr bool always_false = false;

template <class F, class... Fs>
void for_each_indexed(const std::tuple<Fs...>& fields, F&& fn) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (fn(std::integral_constant<std::size_t, I>{}, std::get<I>(fields)), ...);
    }(std::index_sequence_for<Fs...>{});
}

RecordError repeated_field(const RecordReader& in, std::string_view field, std::string_view record);
RecordError missing_field(const RecordReader& in, std::string_view field, std::string_view record);
// `key` is the compact text of the key (empty when it has none).
RecordError repeated_key(const RecordReader& in, std::string_view key);

}  // namespace record_detail

// --- reading: one walk, two policies ------------------------------------------
//
// Every read walks a value the same way (a record's fields, a list's
// elements, the values within) under a policy that says what a failure
// costs. Strict (read_value, from_record_text): any failure fails the whole
// read. Lenient (read_lenient_text), for records whose damage should cost
// as little as possible:
//
// The record is read field by field. Where a part of its text is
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
// Every step counts, in ReadNotes.
enum class ReadPolicy : std::uint8_t {
    Strict,          // any failure fails the whole read
    Lenient,         // a record on its own or a field's record: fields fall back one by one
    LenientElement,  // a list element of a lenient read: any failure fails the element
};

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

// A value read from a whole text, and what the read stepped over.
template <class T>
struct RecordRead {
    T value;
    ReadNotes notes;
};

namespace record_detail {

// The policy a value of type T is read under within a read under P. A
// lenient read bends only at lists and records; options, tuples, maps,
// enumerations, scalars and codecs are read whole or fail. Inside a list
// element only lists of records bend; a list of texts there (a program's
// arguments) is read whole or not at all.
template <ReadPolicy P, class T>
constexpr ReadPolicy policy_within() {
    if constexpr (P == ReadPolicy::Strict || HasCodec<T>) {
        return ReadPolicy::Strict;
    } else if constexpr (is_vector<T>::value) {
        return P == ReadPolicy::Lenient || HasFields<typename T::value_type> ? P : ReadPolicy::Strict;
    } else if constexpr (HasFields<T>) {
        return P;
    } else {
        return ReadPolicy::Strict;
    }
}

// The one walk: reads `value` under P (narrowed by policy_within), noting
// in `notes` what a lenient read steps over. `value` is changed only on
// success.
template <ReadPolicy P, class T>
RecordStatus read_under(RecordReader& in, T& value, ReadNotes& notes);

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

// A list; under a lenient policy its failing elements are left out.
template <ReadPolicy P, class V>
RecordStatus read_list_under(RecordReader& in, V& value, ReadNotes& notes) {
    V result;
    if (auto s = in.begin_list(); !s) return s;
    for (;;) {
        auto more = in.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        typename V::value_type item{};
        if constexpr (P == ReadPolicy::Strict) {
            if (auto s = read_under<P>(in, item, notes); !s) return s;
        } else {
            auto kept = read_or_step_over(in, notes, [&](RecordReader& r, ReadNotes& n) {
                return read_under<ReadPolicy::LenientElement>(r, item, n);
            });
            if (!kept) return std::unexpected(kept.error());
            if (!*kept) continue;
        }
        result.push_back(std::move(item));
    }
    value = std::move(result);
    return {};
}

// A record through a field list into `value`, which holds the defaults of
// fields that may be missing; untouched on failure. Unknown fields are
// skipped; a missing required field fails. A field given twice fails, but
// under Lenient it keeps its default (neither value can be trusted), and a
// field whose value fails keeps its default too.
template <ReadPolicy P, class T, class Fields>
RecordStatus read_fields_under(RecordReader& in, std::string_view type_name, const Fields& fields, T& value,
                               ReadNotes& notes) {
    constexpr std::size_t n = std::tuple_size_v<Fields>;
    std::array<bool, n> seen{};
    std::array<bool, n> twice{};
    T result = value;
    if (auto s = in.begin_record(type_name); !s) return s;
    for (;;) {
        auto name = in.next_field();
        if (!name) return std::unexpected(name.error());
        if (!*name) break;
        bool known = false;
        RecordStatus status;
        for_each_indexed(fields, [&](auto index, const auto& f) {
            if (known || f.name != **name) return;
            known = true;
            if (seen[index]) {
                auto repeated = repeated_field(in, f.name, type_name);
                if constexpr (P == ReadPolicy::Lenient) {
                    twice[index] = true;
                    notes.note(repeated);
                    status = in.skip_value();
                } else {
                    status = std::unexpected(std::move(repeated));
                }
                return;
            }
            seen[index] = true;
            auto& member = result.*(f.member);
            if constexpr (P == ReadPolicy::Lenient) {
                auto kept = read_or_step_over(
                    in, notes, [&](RecordReader& r, ReadNotes& inner) { return read_under<P>(r, member, inner); });
                if (!kept) status = std::unexpected(kept.error());
            } else {
                status = read_under<P>(in, member, notes);
            }
        });
        if (!known) status = in.skip_value();
        if (!status) return status;
    }
    RecordStatus status;
    for_each_indexed(fields, [&](auto index, const auto& f) {
        if (status && f.required && !seen[index]) status = std::unexpected(missing_field(in, f.name, type_name));
        if (twice[index]) result.*(f.member) = value.*(f.member);
    });
    if (!status) return status;
    value = std::move(result);
    return {};
}

}  // namespace record_detail

template <class T>
RecordStatus write_value(RecordWriter& out, const T& value);

// Reads one value strictly: any failure fails the read.
template <class T>
RecordStatus read_value(RecordReader& in, T& value) {
    ReadNotes none;  // a strict read steps over nothing
    return record_detail::read_under<ReadPolicy::Strict>(in, value, none);
}

// A record through a field list (a std::tuple of record_field).
template <class T, class Fields>
RecordStatus write_record_fields(RecordWriter& out, std::string_view type_name, const Fields& fields, const T& value) {
    if (auto s = out.begin_record(type_name, std::tuple_size_v<Fields>); !s) return s;
    RecordStatus status;
    record_detail::for_each_indexed(fields, [&](auto, const auto& f) {
        if (!status) return;
        status = out.field(f.name);
        if (status) status = write_value(out, value.*(f.member));
    });
    if (!status) return status;
    return out.end_record();
}

// Reads a record strictly through a field list into `value`, which must
// hold the defaults of fields that may be missing; untouched on failure.
// Unknown fields are skipped; a repeated field or a missing required one
// fails.
template <class T, class Fields>
RecordStatus read_record_fields(RecordReader& in, std::string_view type_name, const Fields& fields, T& value) {
    ReadNotes none;
    return record_detail::read_fields_under<ReadPolicy::Strict>(in, type_name, fields, value, none);
}

template <class T>
RecordStatus write_record(RecordWriter& out, const T& value) {
    return write_record_fields(out, RecordFields<T>::type_name, RecordFields<T>::fields(), value);
}

template <class E>
RecordStatus write_enum(RecordWriter& out, E value) {
    using N = EnumNames<E>;
    const auto index = static_cast<std::size_t>(value);
    if (index >= N::names.size())
        return std::unexpected(RecordError{RecordErrorKind::UnexpectedKind,
                                           "Not a value of enum " + std::string(N::type_name) + "."});
    return out.unit_variant(N::type_name, N::names[index]);
}

template <class E>
RecordStatus read_enum(RecordReader& in, E& value) {
    using N = EnumNames<E>;
    auto index = in.read_unit_variant(N::type_name, N::names.data(), N::names.size());
    if (!index) return std::unexpected(index.error());
    value = static_cast<E>(*index);
    return {};
}

template <class T>
RecordStatus write_value(RecordWriter& out, const T& value) {
    using namespace record_detail;
    if constexpr (HasCodec<T>) {
        return RecordCodec<T>::write(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out.write_bool(value);
        return {};
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        out.write_u64(value);
        return {};
    } else if constexpr (std::is_integral_v<T>) {
        out.write_i64(value);
        return {};
    } else if constexpr (std::is_same_v<T, float>) {
        out.write_f32(value);
        return {};
    } else if constexpr (std::is_same_v<T, std::string>) {
        out.write_text(value);
        return {};
    } else if constexpr (HasEnumNames<T>) {
        return write_enum(out, value);
    } else if constexpr (is_vector<T>::value) {
        if (auto s = out.begin_list(value.size()); !s) return s;
        for (const auto& item : value) {
            if (auto s = out.element(); !s) return s;
            if (auto s = write_value(out, item); !s) return s;
        }
        return out.end_list();
    } else if constexpr (is_optional<T>::value) {
        if (!value) {
            out.none();
            return {};
        }
        if (auto s = out.begin_some(); !s) return s;
        if (auto s = write_value(out, *value); !s) return s;
        return out.end_some();
    } else if constexpr (is_pair<T>::value || is_tuple<T>::value || is_array<T>::value) {
        if (auto s = out.begin_tuple(); !s) return s;
        RecordStatus status;
        std::apply(
            [&](const auto&... members) {
                ((status = status ? out.member() : status, status = status ? write_value(out, members) : status),
                 ...);
            },
            value);
        if (!status) return status;
        return out.end_tuple();
    } else if constexpr (is_map<T>::value) {
        if (auto s = out.begin_map(value.size()); !s) return s;
        for (const auto& [key, item] : value) {
            if (auto s = out.entry(); !s) return s;
            if (auto s = write_value(out, key); !s) return s;
            if (auto s = out.entry_value(); !s) return s;
            if (auto s = write_value(out, item); !s) return s;
        }
        return out.end_map();
    } else if constexpr (HasFields<T>) {
        return write_record(out, value);
    } else {
        static_assert(always_false<T>, "no record notation for this type");
    }
}

namespace record_detail {

template <ReadPolicy P, class T>
RecordStatus read_under(RecordReader& in, T& value, ReadNotes& notes) {
    constexpr ReadPolicy within = policy_within<P, T>();
    if constexpr (within != P) {
        return read_under<within>(in, value, notes);
    } else if constexpr (HasCodec<T>) {
        return RecordCodec<T>::read(in, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        auto v = in.read_bool();
        if (!v) return std::unexpected(v.error());
        value = *v;
        return {};
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        auto v = in.read_u64(std::numeric_limits<T>::max());
        if (!v) return std::unexpected(v.error());
        value = static_cast<T>(*v);
        return {};
    } else if constexpr (std::is_integral_v<T>) {
        auto v = in.read_i64(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
        if (!v) return std::unexpected(v.error());
        value = static_cast<T>(*v);
        return {};
    } else if constexpr (std::is_same_v<T, float>) {
        auto v = in.read_f32();
        if (!v) return std::unexpected(v.error());
        value = *v;
        return {};
    } else if constexpr (std::is_same_v<T, std::string>) {
        auto v = in.read_text();
        if (!v) return std::unexpected(v.error());
        value = std::move(*v);
        return {};
    } else if constexpr (HasEnumNames<T>) {
        return read_enum(in, value);
    } else if constexpr (is_vector<T>::value) {
        return read_list_under<P>(in, value, notes);
    } else if constexpr (is_optional<T>::value) {
        auto some = in.begin_option();
        if (!some) return std::unexpected(some.error());
        if (!*some) {
            value.reset();
            return {};
        }
        typename T::value_type item{};
        if (auto s = read_under<P>(in, item, notes); !s) return s;
        if (auto s = in.end_some(); !s) return s;
        value = std::move(item);
        return {};
    } else if constexpr (is_pair<T>::value || is_tuple<T>::value || is_array<T>::value) {
        T result{};
        const std::string size_error = "Expected a tuple of size " + std::to_string(std::tuple_size_v<T>);
        if (auto s = in.begin_tuple(); !s) return s;
        RecordStatus status;
        std::apply(
            [&](auto&... members) {
                auto one = [&](auto& m) {
                    if (!status) return;
                    auto more = in.next_member();
                    if (!more) {
                        status = std::unexpected(more.error());
                    } else if (!*more) {
                        status = std::unexpected(in.error(RecordErrorKind::UnexpectedKind, size_error));
                    } else {
                        status = read_under<P>(in, m, notes);
                    }
                };
                (one(members), ...);
            },
            result);
        if (!status) return status;
        auto more = in.next_member();
        if (!more) return std::unexpected(more.error());
        if (*more) return std::unexpected(in.error(RecordErrorKind::UnexpectedKind, size_error));
        value = std::move(result);
        return {};
    } else if constexpr (is_map<T>::value) {
        T result;
        if (auto s = in.begin_map(); !s) return s;
        for (;;) {
            auto more = in.next_entry();
            if (!more) return std::unexpected(more.error());
            if (!*more) break;
            typename T::key_type key{};
            if (auto s = read_under<P>(in, key, notes); !s) return s;
            // A key met twice would keep one of its values and silently drop
            // the other: the text is damaged.
            if (result.contains(key)) {
                RecordWriter shown;
                return std::unexpected(
                    record_detail::repeated_key(in, write_value(shown, key) ? shown.take() : std::string()));
            }
            if (auto s = in.entry_value(); !s) return s;
            typename T::mapped_type item{};
            if (auto s = read_under<P>(in, item, notes); !s) return s;
            result.emplace(std::move(key), std::move(item));
        }
        value = std::move(result);
        return {};
    } else if constexpr (HasFields<T>) {
        // A strict read starts a record from its type's defaults, a lenient
        // one from the defaults the value holds.
        if constexpr (P == ReadPolicy::Strict) {
            T fresh{};
            if (auto s = read_fields_under<P>(in, RecordFields<T>::type_name, RecordFields<T>::fields(), fresh, notes);
                !s)
                return s;
            value = std::move(fresh);
            return {};
        } else {
            return read_fields_under<P>(in, RecordFields<T>::type_name, RecordFields<T>::fields(), value, notes);
        }
    } else {
        static_assert(always_false<T>, "no record notation for this type");
    }
}

}  // namespace record_detail

// The compact text of a value.
template <class T>
RecordResult<std::string> to_record_text(const T& value) {
    RecordWriter out;
    if (auto s = write_value(out, value); !s) return std::unexpected(s.error());
    return out.take();
}

// Checks a layout: only the six white-space characters.
RecordStatus check_layout(const RecordLayout& layout);

// The indented text of a value.
template <class T>
RecordResult<std::string> to_indented_text(const T& value, const RecordLayout& layout = {}) {
    if (auto s = check_layout(layout); !s) return std::unexpected(s.error());
    RecordWriter out(layout);
    if (auto s = write_value(out, value); !s) return std::unexpected(s.error());
    return out.take();
}

namespace record_detail {

// One value of type T from the whole text; text after it fails a strict
// read and is stepped over by a lenient one.
template <ReadPolicy P, class T>
RecordResult<RecordRead<T>> read_whole_text(std::string_view text) {
    RecordReader in(text);
    RecordRead<T> read{T{}, {}};
    if (auto s = read_under<P>(in, read.value, read.notes); !s) return std::unexpected(s.error());
    if (auto end = in.finish(); !end) {
        if constexpr (P == ReadPolicy::Strict)
            return std::unexpected(end.error());
        else
            read.notes.note(end.error());
    }
    return read;
}

}  // namespace record_detail

// Reads one value of type T from the whole text, strictly.
template <class T>
RecordResult<T> from_record_text(std::string_view text) {
    auto read = record_detail::read_whole_text<ReadPolicy::Strict, T>(text);
    if (!read) return std::unexpected(read.error());
    return std::move(read->value);
}

// Reads one value of type T from the whole text, stepping over what can be
// stepped over (see ReadPolicy). Fails only when the notation is too broken
// for that, or the text holds another record.
template <class T>
RecordResult<RecordRead<T>> read_lenient_text(std::string_view text) {
    return record_detail::read_whole_text<ReadPolicy::Lenient, T>(text);
}

}  // namespace quill
