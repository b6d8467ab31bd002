#include "brivet_usage/ledger_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>

#include "common/json_escape.hpp"
#include "common/workspace_scope.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::brivet_usage {

namespace fs = std::filesystem;

Result<std::uint64_t> now() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    if (since_epoch.count() < 0) return fail("System clock is unavailable.");
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
}

namespace ledger_file {
namespace {

constexpr std::size_t max_owner_bytes = 512;
constexpr std::size_t max_scope_bytes = 2048;
constexpr std::string_view damaged = "Usage ledger is damaged. Requests are blocked; existing data was preserved.";
constexpr std::string_view could_not_save = "Could not save usage reservation.";
constexpr std::size_t write_piece_bytes = 64 * 1024;

bool within(std::string_view text, std::size_t max_bytes) { return !text.empty() && text.size() <= max_bytes; }

Result<std::string> read_file(const fs::path& ledger, bool& missing) {
    missing = false;
    // Non-blocking: opening a FIFO put at the ledger's name would otherwise
    // wait for a writer; it is refused below.
    UniqueFd fd(::open(ledger.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT) {
            missing = true;
            return std::string();
        }
        return fail("Could not read local usage ledger.");
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail("Could not read local usage ledger.");
    // The size is checked before reading, and the reading stops one byte past
    // the cap in case the file grows meanwhile.
    if (static_cast<std::uint64_t>(info.st_size) > max_file_bytes) return fail("Usage ledger is too large.");
    auto text = files::read_up_to(fd.get(), max_file_bytes + 1, static_cast<std::size_t>(info.st_size));
    if (!text) return fail("Could not read local usage ledger.");
    if (text->size() > max_file_bytes) return fail("Usage ledger is too large.");
    return std::move(*text);
}

}  // namespace

Result<fs::path> root() {
    auto data = paths::data_dir();
    if (!data) return fail("Local app data is unavailable.");
    return *data / "brivet-usage";
}

std::string name_bytes(const ChatScope& scope, std::string_view brivet_id) {
    std::string bytes = "[{";
    for (const auto& field : workspace_scope_fields) {
        if (bytes.size() > 2) bytes += ',';
        bytes += '"';
        bytes += field.key;
        bytes += "\":";
        json::append_quoted_bytes(bytes, scope.*field.member);
    }
    bytes += "},";
    json::append_quoted_bytes(bytes, brivet_id);
    bytes += ']';
    return bytes;
}

Result<fs::path> path(const fs::path& root, const ChatScope& scope, std::string_view brivet_id) {
    if (!within(brivet_id, max_owner_bytes) || !within(scope.workspace_id, max_scope_bytes) ||
        !within(scope.user_id, max_scope_bytes) || !within(scope.api_origin, max_scope_bytes)) {
        return fail("Invalid usage owner.");
    }
    return root / (crypto::sha256_hex(name_bytes(scope, brivet_id)) + ".json");
}

Result<Ledger> read(const fs::path& ledger) {
    bool missing = false;
    auto text = TRY(read_file(ledger, missing));
    if (missing) return Ledger{};
    auto parsed = parse_ledger(text);
    if (!parsed) return fail(std::string(damaged));
    return std::move(*parsed);
}

Result<void> write(const fs::path& ledger, const Ledger& value) {
    const fs::path parent = ledger.parent_path();
    if (parent.empty()) return fail("Invalid usage path.");
    auto mode = files::create_dirs(parent);
    if (!mode) return fail("Could not create usage ledger directory.");
    // Made private again whenever it is not (a directory of 0700 is left as it is).
    if (*mode != 0700 && ::chmod(parent.c_str(), 0700) != 0) return fail("Could not protect usage directory.");
    fs::path temporary = ledger;
    temporary.replace_extension("tmp");
    // Non-blocking: a FIFO at the temporary name would otherwise hold the
    // write in open() until something reads it.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat info {};
    // A leftover temporary file keeps its mode on open; the ledger is private whatever it was.
    if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || ::fchmod(fd.get(), 0600) != 0) {
        return fail(std::string(could_not_save));
    }
    // Encoded piece by piece into the file: a large ledger is never held twice in memory.
    auto encoded = encode_ledger(value, write_piece_bytes, [&](std::string_view piece) {
        return bool(files::write_all(fd.get(), piece, temporary));
    });
    if (encoded == Encoding::NotUtf8) return fail("Could not encode usage ledger.");
    if (encoded != Encoding::Done || ::fdatasync(fd.get()) != 0) return fail(std::string(could_not_save));
    // A failed rename leaves the temporary file; the next write truncates and reuses it.
    if (::rename(temporary.c_str(), ledger.c_str()) != 0) return fail("Could not commit usage reservation.");
    return {};
}

Result<std::shared_ptr<OwnerLock>> owner_lock(const fs::path& ledger) {
    static BreakableMutex<std::map<std::string, std::shared_ptr<OwnerLock>>> owner_locks;
    auto locks = owner_locks.lock();
    if (!locks) return fail("Usage state is unavailable.");
    auto& lock = (**locks)[ledger.string()];
    if (!lock) lock = std::make_shared<OwnerLock>();
    return lock;
}

}  // namespace ledger_file
}  // namespace brivet::brivet_usage
