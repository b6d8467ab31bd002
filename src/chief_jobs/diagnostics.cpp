#include "chief_jobs/diagnostics.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "chief_jobs/store.hpp"
#include "common/utf8.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::chief_jobs {
namespace {

std::string inspect_failed(int error) {
    return "Could not inspect job diagnostics: " + std::string(std::strerror(error));
}
std::string read_failed(int error) { return "Could not read job diagnostics: " + std::string(std::strerror(error)); }

// The entry's status without following a link; nothing when it is missing.
Result<std::optional<struct stat>> look_at(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT) return std::optional<struct stat>();
        return fail(inspect_failed(errno));
    }
    return std::optional<struct stat>(info);
}

}  // namespace

Result<std::optional<LogTail>> diagnostics(const std::filesystem::path& path, const Job& job) {
    if (!job.checkout) return std::optional<LogTail>();
    const auto attempt = attempt_paths(path, job.attempt);
    if (*job.checkout != attempt.checkout) return fail("The saved job checkout does not match this attempt.");

    auto directory = TRY(look_at(attempt.job_directory));
    if (!directory) return std::optional<LogTail>();
    if (!S_ISDIR(directory->st_mode)) return fail("The job diagnostics directory is invalid.");
    auto log = TRY(look_at(attempt.error_log));
    if (!log) return std::optional<LogTail>();
    if (!S_ISREG(log->st_mode)) return fail("The job diagnostics file is invalid.");

    // Not following a link, and never waiting on a pipe put in the log's place.
    int fd = ::open(attempt.error_log.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(read_failed(errno));
    UniqueFd file(fd);
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0) return fail(inspect_failed(errno));
    if (!S_ISREG(opened.st_mode)) return fail("The job diagnostics file is invalid.");

    const auto size = static_cast<std::uint64_t>(opened.st_size);
    const off_t start = size > diagnostics_tail ? static_cast<off_t>(size - diagnostics_tail) : 0;
    if (::lseek(file.get(), start, SEEK_SET) < 0) return fail(read_failed(errno));
    auto bytes = files::read_up_to(file.get(), diagnostics_tail, diagnostics_tail);
    if (!bytes) return fail(read_failed(bytes.error()));

    // The tail may begin inside a character; replacements can make the text
    // longer than the bytes read, so it is cut again at a character boundary.
    LogTail tail;
    tail.text = utf8::lossy(*bytes);
    bool decoded_longer = tail.text.size() > diagnostics_tail;
    if (decoded_longer) {
        std::size_t cut = tail.text.size() - diagnostics_tail;
        while (cut < tail.text.size() && (static_cast<unsigned char>(tail.text[cut]) & 0xC0) == 0x80) ++cut;
        tail.text.erase(0, cut);
    }
    tail.truncated = size > diagnostics_tail || decoded_longer;
    return std::optional<LogTail>(std::move(tail));
}

}  // namespace brivet::chief_jobs
