#include "project_remote_sources/codex_catalog.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/utf8.hpp"
#include "platform/executable_lookup.hpp"
#include "project_remote_sources/bounded_output.hpp"
#include "project_remote_sources/chat_link.hpp"

namespace brivet::project_remote_sources {
namespace {

constexpr std::string_view ssh_prefix = "remote-ssh-discovered:";
constexpr std::string_view no_ssh_source =
    "This remote Codex host has no connected SSH source. Connect that host or import its session file.";
constexpr std::size_t catalog_output_cap = 1024;
constexpr std::chrono::seconds catalog_time_limit{2};

std::string sql_literal(std::string_view text) {
    std::string literal = "'";
    for (char c : text) {
        if (c == '\'') literal.push_back('\'');
        literal.push_back(c);
    }
    literal.push_back('\'');
    return literal;
}

Result<std::filesystem::path> codex_home() {
    const char* configured = std::getenv("CODEX_HOME");
    if (configured && configured[0]) return std::filesystem::path(configured);
    const char* home = std::getenv("HOME");
    if (!home) return fail("The OS home directory is unavailable.");
    return std::filesystem::path(home) / ".codex";
}

// The session id is canonical UUID text; the host id only ever appears inside
// a string literal with its quotes doubled, so it cannot end the literal.
std::string catalog_query(std::string_view session_id, std::string_view host_id) {
    // The conversation's other entries with the same working folder name the
    // SSH host it was discovered on; two are enough to know it is ambiguous.
    return "SELECT DISTINCT other.host_id FROM local_thread_catalog AS linked"
           " JOIN local_thread_catalog AS other"
           " ON other.thread_id = linked.thread_id AND other.cwd = linked.cwd"
           " WHERE linked.thread_id = " +
           sql_literal(session_id) + " AND linked.host_id = " + sql_literal(host_id) +
           " AND substr(other.host_id, 1, " + std::to_string(ssh_prefix.size()) + ") = " + sql_literal(ssh_prefix) +
           " LIMIT 2;";
}

}  // namespace

Result<std::string> ssh_alias_from_catalog(std::string_view session_id, std::string_view host_id) {
    std::filesystem::path database = TRY(codex_home()) / "sqlite" / "codex.db";
    struct stat info {};
    if (::stat(database.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(std::string(no_ssh_source));
    auto sqlite = find_binary("sqlite3");
    if (!sqlite) return fail("SQLite is needed to resolve this saved Codex host.");

    process::Command command;
    command.argv = {sqlite->string(), "-readonly",       "-batch",
                    "-noheader",      database.string(), catalog_query(session_id, host_id)};
    std::string output = TRY(bounded_output(std::move(command), std::nullopt, catalog_output_cap, catalog_time_limit));
    if (!utf8::is_valid(output)) output.clear();

    std::vector<std::string> aliases;
    std::string_view rest = output;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.starts_with(ssh_prefix)) continue;
        std::string_view alias = line.substr(ssh_prefix.size());
        if (is_valid_ssh_alias(alias)) aliases.emplace_back(alias);
    }
    if (aliases.empty()) return fail(std::string(no_ssh_source));
    if (aliases.size() > 1) {
        return fail("This Codex session has multiple SSH sources. Use the chat link for the intended SSH host.");
    }
    return aliases.front();
}

}  // namespace brivet::project_remote_sources
