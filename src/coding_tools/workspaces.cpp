#include "coding_tools/workspaces.hpp"

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "common/workspace_scope.hpp"
#include "platform/crypto.hpp"
#include "platform/paths.hpp"

namespace brivet::coding_tools {

namespace fs = std::filesystem;

Result<fs::path> workspace_directory(const chat_history::ChatScope& scope, std::string_view brivet_id) {
    auto data_dir = paths::data_dir();
    if (!data_dir) return fail("Application data is unavailable.");
    if (auto checked = chat_history::validate_scope(scope); !checked) {
        return fail("Local chat storage: " + checked.error().sentence);
    }
    // Trimmed only to decide that the id is not blank: the name hashes it as given.
    if (brivet_id.size() > 256 || !utf8::is_valid(brivet_id) || utf8::is_blank(brivet_id))
        return fail("Invalid Brivet workspace identity.");
    Json identity = Json::array({workspace_scope_json(scope), std::string(brivet_id)});
    auto folder = *data_dir / "coding-workspaces" / crypto::sha256_hex(json::write(identity));
    std::error_code error;
    fs::create_directories(folder, error);
    if (error && !fs::is_directory(folder)) return fail("Could not create this Brivet's coding workspace.");
    auto canonical = fs::canonical(folder, error);
    if (error) return fail("Could not resolve this Brivet's coding workspace.");
    return canonical;
}

}  // namespace brivet::coding_tools
