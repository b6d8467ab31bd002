#pragma once

// The transcripts behind project sources: JSON Lines files written by the
// coding agents (or exported from a Codex chat), read and never written.
// Opening checks that a file still holds the session it was linked as;
// pages are tied together by a revision hash of the whole file.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/result.hpp"
#include "platform/unique_fd.hpp"
#include "projects/records.hpp"

namespace brivet::projects {

// A local transcript of a Codex chat link (an export kept in a private
// cache), or the sentence that says why there is none.
using CodexUrlResolver = std::function<Result<std::filesystem::path>(std::string_view url)>;

inline constexpr std::uint64_t transcript_size_limit = 128ull * 1024 * 1024;

struct TranscriptFile {
    UniqueFd file;
    Uuid session_id;  // the id its session header was checked to name
};

// The link's transcript, opened read-only and positioned at its start.
Result<TranscriptFile> source_file(const SessionLink& link, const CodexUrlResolver& resolve_codex_url);

// What fstat tells of the file a revision was read from. Every write moves
// the change time, and a touch cannot set it back, so an equal stamp means
// the bytes are the ones hashed.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_s = 0, modified_ns = 0, changed_s = 0, changed_ns = 0;
    bool operator==(const FileStamp&) const = default;
};

struct SourceRevision {
    std::string digest;  // lower-case hex SHA-256 of a fixed domain string and the whole file
    FileStamp stamp;
};

// The file's revision. The file position is the same afterwards.
Result<SourceRevision> source_revision(int fd);

// The file's revision now: `earlier`'s digest while the file's stamp has not
// moved, else hashed again.
Result<std::string> revision_now(int fd, const SourceRevision& earlier);

// Places the file at `offset`, which must be 0, the file size or the start of
// a record; gives the file size.
Result<std::uint64_t> seek_record(int fd, std::uint64_t offset);

struct TranscriptMessage {
    std::string role;  // "user" or "assistant"
    std::string text;  // untrimmed, never blank
};

// The visible user or assistant message a parsed record holds, if any.
std::optional<TranscriptMessage> transcript_message(const Json& record, Provider provider, const Uuid& session_id);

// The text of a message's content: a string, or the text parts of an array
// joined by line feeds; anything else is empty.
std::string message_text(const Json& content);

}  // namespace brivet::projects
