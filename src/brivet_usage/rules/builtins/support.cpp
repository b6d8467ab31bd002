#include <algorithm>

#include "brivet_usage/rules/builtins.hpp"

namespace brivet::brivet_usage::rules {

std::optional<std::size_t> element_index(std::int64_t index, std::size_t length) {
    if (index < 0) {
        std::uint64_t back = 0 - static_cast<std::uint64_t>(index);
        if (back > length) return std::nullopt;
        return length - static_cast<std::size_t>(back);
    }
    if (static_cast<std::uint64_t>(index) >= length) return std::nullopt;
    return static_cast<std::size_t>(index);
}

std::pair<std::size_t, std::size_t> clamp_span(std::int64_t start, std::int64_t length, std::size_t size) {
    std::size_t begin = 0;
    if (start < 0) {
        std::uint64_t back = 0 - static_cast<std::uint64_t>(start);
        begin = back > size ? 0 : size - static_cast<std::size_t>(back);
    } else {
        begin = static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(start), size));
    }
    std::size_t count =
        length <= 0
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(length), size - begin));
    return {begin, count};
}

std::string describe_types(std::span<const Value> args) {
    std::string text = "(";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) text += ", ";
        text += type_name(args[i]);
    }
    return text + ")";
}

}  // namespace brivet::brivet_usage::rules
