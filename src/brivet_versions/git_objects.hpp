#pragma once

// Git's stored objects as `git cat-file --batch` gives them: what a commit,
// a tree and an annotated tag say about the objects they name. Object ids are
// 40 lower-case hexadecimal digits; anything else is refused.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivet::brivet_versions {

struct CommitLinks {
    std::string tree;
    std::vector<std::string> parents;
};

struct TreeEntry {
    std::string mode;  // octal as git stores it: "100644", "40000", ...
    std::string name;
    std::string id;

    bool operator==(const TreeEntry&) const = default;
};

bool is_object_id(std::string_view text);

// The tree and parents from a commit's header; nothing when it is not one.
std::optional<CommitLinks> commit_links(std::string_view commit);

// Every entry of a tree in stored order; nothing when the tree is damaged.
std::optional<std::vector<TreeEntry>> tree_entries(std::string_view tree);

// The object an annotated tag names (its first header line).
std::optional<std::string> tagged_object(std::string_view tag);

// Whether `git ls-tree --name-only` prints the name as it is: names with
// quotes, backslashes, control or non-ASCII bytes come out quoted, and the
// repository's own configuration decides some of that.
bool listed_unquoted(std::string_view name);

}  // namespace brivet::brivet_versions
