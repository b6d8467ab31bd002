/*
 * Turns a chat link into a local file by running the Python export program, here or over SSH, and
 * saving its output. A request parses the link, looks for a recent export under the hash of the
 * link text, and otherwise runs the command, checks the header, writes the file and indexes it.
 * Each step returns its failure at once, so output with the wrong header never reaches the cache.
 * Index entries point into this process's reader folder, which is why clear_cache drops both
 * together.
 */
#include "project_remote_sources/resolve.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <variant>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "platform/breakable_mutex.hpp"
#include "platform/crypto.hpp"
#include "platform/executable_lookup.hpp"
#include "platform/files.hpp"
#include "project_remote_sources/bounded_output.hpp"
#include "project_remote_sources/chat_link.hpp"
#include "project_remote_sources/codex_catalog.hpp"
#include "project_remote_sources/export_script.hpp"
#include "project_remote_sources/private_cache.hpp"

namespace brivet::project_remote_sources {
namespace {

namespace fs = std::filesystem;

// 8 MiB of export and a margin for the header line.
constexpr std::size_t export_output_cap = 8 * 1024 * 1024 + 1024;
constexpr std::chrono::seconds export_time_limit{15};
constexpr std::chrono::seconds reuse_window{30};

constexpr std::string_view cache_unavailable = "The project source cache is unavailable.";

struct IndexEntry {
    std::chrono::steady_clock::time_point exported;
    fs::path file;
};

// Exports by cache key. Held only to look up and to store, never across an
// export, so two reads of one link may both export; the later rename wins.
BreakableMutex<std::map<std::string, IndexEntry>>& export_index() {
    static BreakableMutex<std::map<std::string, IndexEntry>> index;
    return index;
}

bool is_export_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Result<std::optional<fs::path>> reusable_export(const std::string& key, std::chrono::steady_clock::time_point now) {
    auto index = export_index().lock();
    if (!index) return fail(std::string(cache_unavailable));
    auto found = (*index)->find(key);
    if (found == (*index)->end()) return std::optional<fs::path>();
    const IndexEntry& entry = found->second;
    // Whole seconds: an export 29.9 s old is still fresh.
    auto age = std::chrono::duration_cast<std::chrono::seconds>(now - entry.exported);
    // An entry that has reached 30 whole seconds, or whose file has gone, counts as a miss. It
    // stays in the index until the next export of the same key overwrites it or the cache is
    // cleared.
    if (age < reuse_window && is_export_file(entry.file)) return std::optional<fs::path>(entry.file);
    return std::optional<fs::path>();
}

Result<void> remember_export(const std::string& key, std::chrono::steady_clock::time_point now, const fs::path& file) {
    auto index = export_index().lock();
    if (!index) return fail(std::string(cache_unavailable));
    (**index)[key] = IndexEntry{now, file};
    return {};
}

process::Command ssh_command(const fs::path& ssh, const std::string& alias, const std::string& session_id) {
    process::Command command;
    command.argv = {ssh.string(), "-T"};
    // BatchMode makes ssh fail instead of asking for a password, as standard input carries the
    // script and cannot carry an answer; strict host key checking likewise refuses an unknown
    // host. RemoteCommand=none overrides a command set in the user's SSH configuration, which
    // would clash with the one given here. The forwarding options drop side channels an export has
    // no use for.
    for (const char* option : {"BatchMode=yes", "StrictHostKeyChecking=yes", "ClearAllForwardings=yes",
                               "ForwardAgent=no", "PermitLocalCommand=no", "RemoteCommand=none", "ConnectTimeout=4"}) {
        command.argv.push_back("-o");
        command.argv.push_back(option);
    }
    // The alias passed its alphabet check and cannot start with "-"; the id is
    // canonical UUID text, so neither needs more quoting than this.
    command.argv.insert(command.argv.end(), {"--", alias, "python3 - '" + session_id + "'"});
    return command;
}

// A local link becomes a plain argument list with no shell in between. A remote-control host
// carries only a host id, which the Codex catalog turns into an SSH alias, and from there both
// remote kinds share one command.
Result<process::Command> export_command(const ChatLink& link) {
    std::string alias;
    if (std::holds_alternative<LocalHost>(link.host)) {
        auto python = find_binary("python3");
        if (!python) return fail("Python 3 is needed to read linked Codex sessions.");
        process::Command command;
        command.argv = {python->string(), "-", link.session_id};
        return command;
    }
    if (const auto* ssh = std::get_if<SshHost>(&link.host)) {
        alias = ssh->alias;
    } else {
        alias = TRY(ssh_alias_from_catalog(link.session_id, std::get<RemoteControlHost>(link.host).host_id));
    }
    auto ssh = find_binary("ssh");
    if (!ssh) return fail("SSH is needed to read this linked session.");
    return ssh_command(*ssh, alias, link.session_id);
}

// The export must open with the header of the linked conversation.
Result<void> check_export(std::string_view output, const std::string& session_id) {
    // Output without a newline is taken whole as the header line, because substr with npos keeps
    // everything.
    std::string_view first_line = output.substr(0, output.find('\n'));
    auto parsed = json::parse_permissive(first_line);
    if (!parsed) return fail("The source export is invalid.");
    Json header = std::move(*parsed);
    // A missing or misshapen part leaves its pointer null, so the single test below rejects it
    // together with a wrong value. What passes is an object whose type is "session_meta" and whose
    // payload holds the linked session id as a string; further keys do not matter.
    const Json* type = header.is_object() && header.contains("type") ? &header["type"] : nullptr;
    const Json* payload = header.is_object() && header.contains("payload") ? &header["payload"] : nullptr;
    const Json* id = payload && payload->is_object() && payload->contains("id") ? &(*payload)["id"] : nullptr;
    if (!type || *type != "session_meta" || !id || !id->is_string() || id->get<std::string>() != session_id) {
        return fail("The source export does not match the linked session.");
    }
    return {};
}

// Comparing sizes first spares reading a file that cannot match. lstat makes a link at this path
// count as different, so save_export replaces the link itself.
bool has_content(const fs::path& path, std::string_view bytes) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<std::size_t>(info.st_size) != bytes.size()) return false;
    auto existing = files::read_capped(path, bytes.size());
    return existing && *existing == bytes;
}

// The export file of `key` in the reader folder, replaced whole when its bytes changed.
Result<fs::path> save_export(const fs::path& folder, const std::string& key, std::string_view bytes) {
    fs::path target = folder / (key + ".jsonl");
    if (has_content(target, bytes)) return target;
    // The temporary file sits in the same folder because rename replaces a file in one step only
    // within one filesystem. mkostemp fills in the XXXXXX inside this string, so two threads
    // saving the same key write to separate files.
    std::string temporary = (folder / ("." + key + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return fail("Could not prepare the source cache.");
    UniqueFd file(fd);
    // The chain stops at the first failure. The bytes are flushed before the rename, so the final
    // name does not come to stand for content that has not reached the disk.
    bool saved = ::fchmod(file.get(), 0600) == 0 && files::write_all(file.get(), bytes, temporary).has_value() &&
                 ::fsync(file.get()) == 0;
    file.reset();
    // On failure the temporary file is removed and an earlier export under the target name keeps
    // its content.
    if (!saved || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return fail("Could not save the source export.");
    }
    return target;
}

}  // namespace

Result<fs::path> resolve_codex_url(std::string_view link) {
    return resolve_codex_url(link, [] { return std::chrono::steady_clock::now(); });
}

Result<fs::path> resolve_codex_url(std::string_view link, const MonotonicNow& now) {
    ChatLink chat = TRY(parse_chat_link(link));
    // The hash gives a fixed-length name of hex digits, fit for a file name whatever the link
    // contains. The raw text is hashed, so two spellings of one link are exported separately.
    const std::string key = crypto::sha256_hex(link);
    if (auto reused = TRY(reusable_export(key, now()))) return *reused;

    process::Command command = TRY(export_command(chat));
    std::string output = TRY(bounded_output(std::move(command), export_script(), export_output_cap, export_time_limit));
    TRY(check_export(output, chat.session_id));

    fs::path folder = TRY(reader_folder());
    fs::path target = TRY(save_export(folder, key, output));
    // The clock is read a second time because the export may have taken seconds; the reuse window
    // counts from when the file was ready, not from when the request came in.
    TRY(remember_export(key, now(), target));
    std::error_code error;
    fs::path canonical = fs::canonical(target, error);
    if (error) return fail("Could not open the source export.");
    return canonical;
}

void clear_cache() {
    // The index is emptied before the files go, so a later lookup is not pointed at a deleted
    // export. If the lock cannot be had, the folder is still removed.
    if (auto index = export_index().lock()) (*index)->clear();
    remove_reader_folder();
}

}  // namespace brivet::project_remote_sources
