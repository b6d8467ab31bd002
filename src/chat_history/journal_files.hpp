#pragma once

// The journal's files on disk: where they live, how directories and files are
// checked, created and flushed. Symbolic links are refused everywhere: paths
// are examined without following links and files are opened with no-follow.
// Failures are bare reasons; the store adds its prefix.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chat_history/journal_format.hpp"
#include "chat_history/records.hpp"
#include "common/result.hpp"
#include "platform/files.hpp"
#include "platform/unique_fd.hpp"

namespace brivet::chat_history {

// "application data directory is unavailable" when the host cannot name it.
Result<std::filesystem::path> app_data_dir();

// app data / "chats" / "v1" / scope hash.
Result<std::filesystem::path> scope_path(const std::filesystem::path& app_data, const ChatScope& scope);

// Lower-case hex SHA-256 of the conversation id: the journal's file name stem.
std::string conversation_hash(std::string_view conversation_id);

// The scope directory / conversation hash + ".jsonl". Checks the conversation
// id first ("invalid conversation ID"), then the scope.
Result<std::filesystem::path> journal_path(const std::filesystem::path& app_data, const ChatScope& scope,
                                           std::string_view conversation_id);

// Walks "chats", "v1" and the scope directory. Without `create`, nothing when
// one of them does not exist yet; with it, each is created 0700 when missing,
// re-protected to 0700 and flushed with its parent.
Result<std::optional<std::filesystem::path>> inspect_scope_directory(const std::filesystem::path& app_data,
                                                                     const ChatScope& scope, bool create);

Result<void> sync_directory(const std::filesystem::path& dir);

// Opens a journal, fragment or temporary file for writing, never truncating,
// mode 0600; `create_new` requires that it not exist yet.
Result<UniqueFd> private_file(const std::filesystem::path& path, bool create_new, bool append);

using files::FileIdentity;

// The first steps of reading a journal, without opening it: nothing when the
// file does not exist; refused when it is not a regular file or too large.
Result<std::optional<FileIdentity>> inspect_journal(const std::filesystem::path& path);

// A journal opened for reading, after the checks of a read.
struct OpenJournal {
    UniqueFd fd;
    FileIdentity identity;  // of the open file
};

// Nothing when the file does not exist.
Result<std::optional<OpenJournal>> open_journal(const std::filesystem::path& path);

// The bytes of an open journal through a buffer the caller keeps, read at
// least `window` bytes at a time from where they are asked for.
class FileSource final : public LineSource {
public:
    FileSource(int fd, std::string& buffer, std::size_t window) : fd_(fd), buffer_(buffer), window_(window) {}
    Result<std::string_view> bytes_at(std::uint64_t offset, std::size_t wanted) override;

private:
    int fd_;
    std::string& buffer_;
    std::size_t window_;
    bool loaded_ = false;
    std::uint64_t start_ = 0;  // the file offset of buffer_[0]
    std::size_t filled_ = 0;
    bool at_end_ = false;  // the file ends within the buffer
};

struct JournalBytes {
    std::string bytes;
    // Known when the file held exactly these bytes while it was read.
    std::optional<FileIdentity> identity;
};

// The whole journal, empty when it does not exist, read within the size cap.
Result<JournalBytes> checked_bytes(const std::filesystem::path& path);

// Nanoseconds since the Unix epoch, "system clock is invalid" before it.
Result<std::uint64_t> epoch_nanoseconds();

// Beside the journal, sharing its conversation hash:
// "<hash>.torn-<pid>-<ns>-<counter>.fragment" and "<hash>.delete-<pid>-<ns>.tmp".
std::filesystem::path fragment_path(const std::filesystem::path& journal, std::uint64_t nanoseconds,
                                    std::uint64_t counter);
std::filesystem::path temporary_path(const std::filesystem::path& journal, std::uint64_t nanoseconds);

// Whether a file of the scope directory is the temporary copy of a batch
// deletion whose process has ended: the deletion died before its rename, and
// the copy will never be used. A running process's copy, ours included, and
// every other file (fragments above all) are not. A process that started
// after the copy was last written has only taken over the id of its maker.
bool abandoned_deletion_copy(const std::filesystem::path& file);

// The identity of an open file, as inspect_journal would report it.
std::optional<FileIdentity> identity_of(int fd);

}  // namespace brivet::chat_history
