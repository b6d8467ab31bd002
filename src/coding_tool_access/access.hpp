#pragma once

// What a coding tool may touch when it runs, and the models a tool can run:
// the words coding_tools and the remote workspace client below it share.

#include <optional>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"

namespace brivet {

enum class CodingToolAccess {
    ReadOnly,        // "read-only": reads its working directory only
    WorkspaceWrite,  // "workspace-write": edits its working directory and runs commands there
    FullAccess,      // "full-access": no sandbox
};

std::string_view access_text(CodingToolAccess access);
std::optional<CodingToolAccess> parse_access(std::string_view text);
// A JSON string holding one of the three texts.
json::Read<CodingToolAccess> read_access(const Json& value);

struct CodingToolModel {
    std::string id;
    std::string name;
    std::string tool;    // "codex" or "claude"
    std::string source;  // where the entry came from, such as "admitted remote run"

    bool operator==(const CodingToolModel&) const = default;
};

// 1 to 512 bytes of ASCII letters, digits, "-", ".", "/", ":" and "_",
// beginning with a letter or a digit: safe to pass as an argument of its own.
bool valid_coding_model_id(std::string_view model);

}  // namespace brivet
