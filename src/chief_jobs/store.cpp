#include "chief_jobs/store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/utf8.hpp"
#include "platform/crypto.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace brivet::chief_jobs {
namespace {

constexpr std::size_t conversation_id_limit = 256;

std::string system_error(int error) { return std::strerror(error); }

// The system's text of a described failure ("<path>: <text>").
std::string system_text(const std::string& description) {
    auto at = description.rfind(": ");
    return at == std::string::npos ? description : description.substr(at + 2);
}

// A new temporary file in the directory, after the leftovers of writers that
// died there are cleared away: a kill between a temporary file's creation and
// its rename leaves one behind.
std::expected<files::StoreTemporary, int> create_temporary(const std::filesystem::path& directory) {
    files::sweep_abandoned_temporaries(directory);
    return files::create_store_temporary(directory);
}

// Removes the temporary file unless the operation that made it succeeded.
struct RemovedUnlessKept {
    std::filesystem::path path;
    bool kept = false;
    ~RemovedUnlessKept() {
        if (!kept) ::unlink(path.c_str());
    }
};

}  // namespace

Result<std::filesystem::path> directory(const std::filesystem::path& data_dir, const ChatScope& scope,
                                        std::string_view conversation_id) {
    if (!chat_history::validate_scope(scope)) return fail("Local chat storage: invalid workspace/user/origin scope");
    // The id is hashed exactly as given: only its emptiness is judged trimmed.
    if (conversation_id.size() > conversation_id_limit || utf8::is_blank(conversation_id)) {
        return fail("Invalid job conversation.");
    }
    auto scope_json = chat_history::canonical_scope_json(scope);
    if (!scope_json) return fail("Invalid job workspace.");
    return data_dir / "chief-jobs" / digest(*scope_json) / digest(conversation_id);
}

Result<std::filesystem::path> directory(const ChatScope& scope, std::string_view conversation_id) {
    // The scope and conversation are judged before the data directory is asked for.
    TRY(directory(std::filesystem::path("/"), scope, conversation_id));
    auto data_dir = paths::data_dir();
    if (!data_dir) return fail("Application data is unavailable.");
    return directory(*data_dir, scope, conversation_id);
}

Result<std::filesystem::path> path(const std::filesystem::path& directory, std::string_view job_id) {
    if (!is_job_id(job_id)) return fail("Invalid Workspace Code job ID.");
    return directory / (std::string(job_id) + ".json");
}

Result<std::optional<Job>> read(const std::filesystem::path& path) {
    // Non-blocking: a FIFO put at a job's name must not hold the queue lock
    // in open() until someone writes to it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<Job>();
        return fail("Could not read the job: " + system_error(errno));
    }
    UniqueFd file(fd);
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return fail("Could not read the job: " + system_error(errno));
    // Whatever is there, it holds no saved job.
    if (!S_ISREG(info.st_mode)) return fail("Could not decode the saved job.");
    auto text = files::read_up_to(file.get(), job_file_cap, 4096);
    if (!text) return fail("Could not read the job: " + system_error(text.error()));
    auto job = read_stored_text(*text);
    // A job read back under another name could not be reached by its id.
    if (!job || path.filename() != job->id + ".json") return fail("Could not decode the saved job.");
    return std::optional<Job>(std::move(*job));
}

Result<void> save(const std::filesystem::path& path, const Job& job) {
    if (!path.has_parent_path()) return fail("Invalid job storage path.");
    const auto parent = path.parent_path();
    if (auto made = files::create_private_dirs(parent); !made) {
        return fail("Could not create job storage: " + system_text(made.error()));
    }
    auto temporary = create_temporary(parent);
    if (!temporary) return fail("Could not save the job: " + system_error(temporary.error()));
    RemovedUnlessKept cleanup{temporary->path};

    auto text = stored_text(job);
    // A file the cap would cut could never be read again: the previous
    // version stays instead.
    if (!text || text->size() > job_file_cap) return fail("Could not encode the job.");
    if (!files::write_all(temporary->fd.get(), *text, temporary->path)) return fail("Could not encode the job.");
    if (::fdatasync(temporary->fd.get()) != 0) return fail("Could not sync the job: " + system_error(errno));
    if (::rename(temporary->path.c_str(), path.c_str()) != 0) {
        return fail("Could not save the job: " + system_error(errno));
    }
    cleanup.kept = true;
    int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return fail("Could not sync the job directory: " + system_error(errno));
    UniqueFd directory_fd(dir);
    if (::fsync(directory_fd.get()) != 0) return fail("Could not sync the job directory: " + system_error(errno));
    return {};
}

Result<UniqueFd> private_job_file(const std::filesystem::path& path) {
    if (!path.has_parent_path()) return fail("Invalid job output path.");
    auto temporary = create_temporary(path.parent_path());
    if (!temporary) return fail("Could not create a private runner output file.");
    RemovedUnlessKept cleanup{temporary->path};
    // Moved into place only where nothing is: an existing file stays as it was.
    if (::renameat2(AT_FDCWD, temporary->path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        return fail("Could not create a private runner output file.");
    }
    cleanup.kept = true;
    return std::move(temporary->fd);
}

std::string digest(std::string_view bytes) { return crypto::sha256_hex(bytes); }

AttemptPaths attempt_paths(const std::filesystem::path& job_file, std::uint32_t attempt) {
    AttemptPaths paths;
    paths.job_directory = job_file;
    paths.job_directory.replace_extension();
    paths.checkout = paths.job_directory / ("attempt-" + std::to_string(attempt));
    const std::string base = paths.checkout.native();
    paths.codex_result = base + ".result.txt";
    paths.claude_result = base + ".result.json";
    paths.error_log = base + ".stderr.log";
    paths.process_record = base + ".process.json";
    return paths;
}

}  // namespace brivet::chief_jobs
