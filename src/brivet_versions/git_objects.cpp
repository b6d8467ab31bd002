#include "brivet_versions/git_objects.hpp"

#include <algorithm>

namespace brivet::brivet_versions {
namespace {

constexpr std::size_t id_length = 40;
constexpr std::size_t raw_id_length = 20;

// The header line "<name> <value>" at the start of `text`, consumed.
std::optional<std::string_view> header_value(std::string_view& text, std::string_view name) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, end);
    if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ' ') return std::nullopt;
    text.remove_prefix(end + 1);
    return line.substr(name.size() + 1);
}

std::string hex_of(std::string_view raw) {
    constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(raw.size() * 2);
    for (char c : raw) {
        auto byte = static_cast<unsigned char>(c);
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }
    return hex;
}

}  // namespace

bool is_object_id(std::string_view text) {
    return text.size() == id_length &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<CommitLinks> commit_links(std::string_view commit) {
    auto tree = header_value(commit, "tree");
    if (!tree || !is_object_id(*tree)) return std::nullopt;
    CommitLinks links{std::string(*tree), {}};
    while (commit.starts_with("parent ")) {
        auto parent = header_value(commit, "parent");
        if (!parent || !is_object_id(*parent)) return std::nullopt;
        links.parents.emplace_back(*parent);
    }
    return links;
}

std::optional<std::vector<TreeEntry>> tree_entries(std::string_view tree) {
    std::vector<TreeEntry> entries;
    while (!tree.empty()) {
        auto space = tree.find(' ');
        auto end = tree.find('\0');
        if (space == 0 || space == std::string_view::npos || end == std::string_view::npos || space > end ||
            end == space + 1 || tree.size() - end - 1 < raw_id_length) {
            return std::nullopt;
        }
        std::string_view mode = tree.substr(0, space);
        if (!std::all_of(mode.begin(), mode.end(), [](char c) { return c >= '0' && c <= '7'; })) return std::nullopt;
        entries.push_back({std::string(mode), std::string(tree.substr(space + 1, end - space - 1)),
                           hex_of(tree.substr(end + 1, raw_id_length))});
        tree.remove_prefix(end + 1 + raw_id_length);
    }
    return entries;
}

std::optional<std::string> tagged_object(std::string_view tag) {
    auto object = header_value(tag, "object");
    if (!object || !is_object_id(*object)) return std::nullopt;
    return std::string(*object);
}

bool listed_unquoted(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return c > ' ' && c < 0x7f && c != '"' && c != '\\';
    });
}

}  // namespace brivet::brivet_versions
