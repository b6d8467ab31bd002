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

// Marked [[nodiscard]]: a failure dropped on the floor is a sentence the
// user never reads.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
    // What and_then, transform and friends hand back.
    Result(std::expected<T, Error> other) : std::expected<T, Error>(std::move(other)) {}  // NOLINT: implicit on purpose
};

// The value of a Result (or any std::expected), or an early return of its
// error from the enclosing function: `auto scope = TRY(read_scope(args));`.
// A GNU statement expression, as g++ and clang both accept; variadic so that
// braced arguments with commas pass through whole.
#define TRY(...)                                                           \
    ({                                                                     \
        auto&& brivet_try_outcome = (__VA_ARGS__);                         \
        if (!brivet_try_outcome) [[unlikely]]                              \
            return std::unexpected(std::move(brivet_try_outcome).error()); \
        std::move(brivet_try_outcome).value();                             \
    })

inline std::unexpected<Error> fail(std::string sentence) { return std::unexpected(Error{std::move(sentence)}); }

}  // namespace brivet
