#pragma once
// Errors are values: a short English sentence meant for the user.
#include <expected>
#include <string>
#include <utility>

namespace quill {

struct Error {
    std::string message;

    Error() = default;
    explicit Error(std::string text) : message(std::move(text)) {}
    bool operator==(const Error&) const = default;

    // The text a stop asked for by the user surfaces as.
    static Error stopped() { return Error("stopped"); }
};

template <class T>
using Result = std::expected<T, Error>;

// Shorthand for returning a failure: `return fail("Couldn't open the file.");`
inline std::unexpected<Error> fail(std::string text) {
    return std::unexpected<Error>(Error(std::move(text)));
}

}  // namespace quill
