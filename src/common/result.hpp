#pragma once

#include <expected>
#include <string>
#include <utility>

namespace brivet {

// A failure the user will read: the sentence is shown unchanged, so it is
// chosen where the cause is known and never rewritten on the way up.
struct Error {
    std::string sentence;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string sentence) { return std::unexpected(Error{std::move(sentence)}); }

}  // namespace brivet
