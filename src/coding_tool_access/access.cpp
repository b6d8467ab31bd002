#include "coding_tool_access/access.hpp"

#include "common/json.hpp"
#include "common/result.hpp"

namespace brivet {
namespace {

bool is_ascii_letter_or_digit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string_view access_text(CodingToolAccess access) {
    switch (access) {
        case CodingToolAccess::ReadOnly: return "read-only";
        case CodingToolAccess::WorkspaceWrite: return "workspace-write";
        case CodingToolAccess::FullAccess: return "full-access";
    }
    return "workspace-write";
}

std::optional<CodingToolAccess> parse_access(std::string_view text) {
    if (text == "read-only") return CodingToolAccess::ReadOnly;
    if (text == "workspace-write") return CodingToolAccess::WorkspaceWrite;
    if (text == "full-access") return CodingToolAccess::FullAccess;
    return std::nullopt;
}

json::Read<CodingToolAccess> read_access(const Json& value) {
    auto text = TRY(json::read_string(value));
    auto access = parse_access(text);
    if (!access) {
        return std::unexpected("unknown variant `" + text +
                               "`, expected one of `read-only`, `workspace-write`, `full-access`");
    }
    return *access;
}

bool valid_coding_model_id(std::string_view model) {
    if (model.empty() || model.size() > 512 || !is_ascii_letter_or_digit(model.front())) return false;
    for (char c : model) {
        if (!is_ascii_letter_or_digit(c) && c != '-' && c != '.' && c != '/' && c != ':' && c != '_') return false;
    }
    return true;
}

}  // namespace brivet
