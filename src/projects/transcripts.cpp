/*
 * Opens the session file behind a link, names the state of its content with a revision, finds
 * record boundaries in it and picks the visible messages out of its records. source_file hands out
 * a descriptor at byte 0 once the file's header shows the expected session id. The revision and
 * seek functions then work on that same descriptor and share its read position, so their order
 * matters to a caller that is reading. Parsed records go through transcript_message, which returns
 * nothing for a record that is not to be shown.
 */
#include "projects/transcripts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/json.hpp"
#include "platform/crypto.hpp"
#include "projects/session_files.hpp"
#include "projects/session_links.hpp"
#include "projects/text_checks.hpp"

namespace brivet::projects {

namespace fs = std::filesystem;

namespace {

// Part of every revision, so that a revision is never the plain digest of a
// file. Changing it would invalidate every revision handed out.
constexpr std::string_view revision_domain = "brivet.project-source.revision.v1";
// Catches an accidental edit that changes the length; one that keeps the length still passes.
static_assert(revision_domain.size() == 33);

constexpr std::size_t revision_chunk = 65536;
// The size is spelled out in this text, so it has to change together with transcript_size_limit.
constexpr std::string_view too_large = "The linked source exceeds 128 MiB. Use a bounded transcript export.";
constexpr std::string_view cannot_inspect_revision = "Could not inspect the source revision.";

// Device and inode tell whether it is the same file, size and times whether it was changed. The
// change time is included because a program can set the modification time back, but not this one.
FileStamp stamp_of(const struct stat& info) {
    return FileStamp{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino),
                     static_cast<std::uint64_t>(info.st_size),
                     info.st_mtim.tv_sec,
                     info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec,
                     info.st_ctim.tv_nsec};
}

Result<TranscriptFile> open_transcript(const fs::path& path, Provider format, const Uuid& expected) {
    // Non-blocking, so a FIFO or a device put in the file's place cannot hold
    // the reading thread in open(); anything but a regular file is refused below.
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) return fail("The linked session file is unavailable.");
    struct stat info {};
    // The descriptor is inspected and not the path, so the checks hold for the very file that will
    // be read, even if the path is replaced meanwhile.
    if (::fstat(file.get(), &info) != 0) return fail("Could not inspect the linked session.");
    if (!S_ISREG(info.st_mode)) return fail("The linked source is not a session file.");
    // Only for Claude is the parser told which id to look for; for Codex it gets none. Either way
    // the id it returns must equal the expected one.
    std::optional<Uuid> wanted;
    if (format == Provider::Claude) wanted = expected;
    auto header = TRY(parse_session_header(file.get(), format, wanted));
    if (header != expected) {
        return fail("The linked session identity changed. Relink the intended source before reading it.");
    }
    // The header was parsed through this same descriptor, so the position goes back to the start
    // for the caller.
    if (::lseek(file.get(), 0, SEEK_SET) != 0) return fail("Could not read the linked session.");
    return TranscriptFile{std::move(file), expected};
}

// Gives null for a missing key and for a value that is not an object, so lookups need no checks
// for odd records. The pointer leads into the record and lives only as long as it does.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

bool is_string(const Json* value, std::string_view wanted) {
    return value && value->is_string() && value->get_ref<const std::string&>() == wanted;
}

bool is_true(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

// Trimming only decides whether there is anything to show; the text itself keeps its outer white
// space.
std::optional<TranscriptMessage> visible(std::string role, std::string text) {
    if (trim_white_space(text).empty()) return std::nullopt;
    return TranscriptMessage{std::move(role), std::move(text)};
}

std::optional<TranscriptMessage> claude_message(const Json& record, const Uuid& session_id) {
    const Json* session = member(record, "sessionId");
    // A record without a readable session id, or with another session's id, is skipped and not
    // treated as an error.
    if (!session || !session->is_string()) return std::nullopt;
    auto id = Uuid::parse(session->get_ref<const std::string&>());
    if (!id || *id != session_id) return std::nullopt;
    // Only a JSON true hides the record; a missing flag or the string "true" does not.
    if (is_true(member(record, "isSidechain")) || is_true(member(record, "isMeta"))) return std::nullopt;
    const Json* type = member(record, "type");
    if (!is_string(type, "user") && !is_string(type, "assistant")) return std::nullopt;
    const Json* message = member(record, "message");
    const Json* content = message ? member(*message, "content") : nullptr;
    if (!content) return std::nullopt;
    // The role is the record's own type, already limited to "user" or "assistant"; a role inside
    // the message is not consulted.
    return visible(type->get<std::string>(), message_text(*content));
}

std::optional<TranscriptMessage> codex_message(const Json& record) {
    const Json* payload = member(record, "payload");
    if (!payload) return std::nullopt;
    // Comes before the split by record type, so analysis text is dropped from both kinds of record
    // below.
    if (is_string(member(*payload, "channel"), "analysis") || is_string(member(*payload, "phase"), "analysis")) {
        return std::nullopt;
    }
    const Json* type = member(record, "type");
    const Json* payload_type = member(*payload, "type");
    // Events carry their text as one plain string and name the speaker through the payload type,
    // whereas response items have a role and a content value that may be made of parts.
    if (is_string(type, "event_msg")) {
        std::string role;
        if (is_string(payload_type, "agent_message")) {
            role = "assistant";
        } else if (is_string(payload_type, "user_message")) {
            role = "user";
        } else {
            return std::nullopt;
        }
        const Json* message = member(*payload, "message");
        if (!message || !message->is_string()) return std::nullopt;
        return visible(std::move(role), message->get<std::string>());
    }
    if (is_string(type, "response_item")) {
        if (!is_string(payload_type, "message")) return std::nullopt;
        const Json* role = member(*payload, "role");
        // Other roles, such as "system" or "developer", are left out.
        if (!is_string(role, "user") && !is_string(role, "assistant")) return std::nullopt;
        const Json* content = member(*payload, "content");
        if (!content) return std::nullopt;
        return visible(role->get<std::string>(), message_text(*content));
    }
    return std::nullopt;
}

}  // namespace

Result<TranscriptFile> source_file(const SessionLink& link, const CodexUrlResolver& resolve_codex_url) {
    if (const auto* url = std::get_if<UrlSource>(&link.source)) {
        // A link of another provider gets no id even if its URL looks like a Codex one, and so
        // ends in the same error as a URL without an id.
        auto session_id = link.provider == Provider::Codex ? codex_url_session_id(url->url) : std::nullopt;
        if (!session_id) return fail("This service link has no connected transcript reader.");
        if (!resolve_codex_url) return fail("Linked Codex chats cannot be read in this build of Brivet.");
        auto exported = TRY(resolve_codex_url(url->url));
        // The id taken from the URL is checked against the exported file's header, so an export of
        // a different chat is refused.
        return open_transcript(exported, Provider::Codex, *session_id);
    }
    const auto& session = std::get<SessionSource>(link.source);
    std::error_code error;
    fs::path canonical = fs::canonical(session.file, error);
    // The stored path has to be canonical already. If /a/s.jsonl now resolves to /b/s.jsonl
    // through a link, the two differ and the file is refused, even though it could be opened.
    if (error || canonical.native() != session.file) return fail("The linked session file moved or is unavailable.");
    if (link.provider != Provider::Codex && link.provider != Provider::Claude) {
        return fail("Only Codex and Claude session transcripts are supported.");
    }
    return open_transcript(canonical, link.provider, session.session_id);
}

// Hashes the whole file from byte 0, whatever the current position, and puts the position back on
// success. After an error the position may be elsewhere, so the caller must seek before reading
// on.
Result<SourceRevision> source_revision(int fd) {
    struct stat before {};
    if (::fstat(fd, &before) != 0) return fail(std::string(cannot_inspect_revision));
    // Refuses a large file before reading any of it; a file of exactly the limit passes.
    if (static_cast<std::uint64_t>(before.st_size) > transcript_size_limit) return fail(std::string(too_large));
    off_t position = ::lseek(fd, 0, SEEK_CUR);
    if (position < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return fail(std::string(cannot_inspect_revision));
    crypto::Sha256 hash;
    hash.update(revision_domain);
    std::string chunk(revision_chunk, '\0');
    std::uint64_t total = 0;
    while (true) {
        ssize_t got = ::read(fd, chunk.data(), chunk.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail("Could not read the source revision.");
        }
        if (got == 0) break;
        total += static_cast<std::uint64_t>(got);
        // Counted again while reading, because a file that is being appended to can outgrow the
        // size seen at the start.
        if (total > transcript_size_limit) return fail(std::string(too_large));
        hash.update(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    }
    struct stat after {};
    if (::fstat(fd, &after) != 0) return fail(std::string(cannot_inspect_revision));
    // A write during the loop could mix old and new content in one digest. If the file grew from
    // 1000 to 1200 bytes meanwhile, the sizes differ and no revision is given.
    if (stamp_of(after) != stamp_of(before)) {
        return fail(
            "The source changed while its revision was being read. Read it again from cursor 0 without a revision.");
    }
    if (::lseek(fd, position, SEEK_SET) != position) return fail("Could not restore the source cursor.");
    return SourceRevision{hash.finish_hex(), stamp_of(after)};
}

// An equal stamp returns the earlier digest without reading the file. Otherwise the file is hashed
// again, and since the stamp is not part of the digest, a file whose times alone changed keeps its
// revision.
Result<std::string> revision_now(int fd, const SourceRevision& earlier) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(std::string(cannot_inspect_revision));
    if (stamp_of(info) == earlier.stamp) return earlier.digest;
    return TRY(source_revision(fd)).digest;
}

// Moves to a record start and returns the file size seen on entry. With the five bytes of "{}", a
// line feed and "{}", the offsets 0, 3 and 5 pass; 4 fails because the byte before it is a brace,
// and 6 lies outside.
Result<std::uint64_t> seek_record(int fd, std::uint64_t offset) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail("Could not inspect the linked session.");
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < offset) return fail("The source cursor is outside this session. Read it from the beginning.");
    if (offset > 0) {
        char before = 0;
        if (::lseek(fd, static_cast<off_t>(offset - 1), SEEK_SET) < 0) return fail("Could not seek the source cursor.");
        ssize_t got;
        do {
            got = ::read(fd, &before, 1);
        } while (got < 0 && errno == EINTR);
        if (got != 1) return fail("Could not read the source cursor.");
        // The end of the file is accepted without a line feed before it, since the last record may
        // not have one.
        if (offset != size && before != '\n') return fail("The source cursor is not a record boundary.");
    }
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return fail("Could not seek the source cursor.");
    return size;
}

// The session id is compared per record only for Claude; for Codex the header check in
// open_transcript has to be enough.
std::optional<TranscriptMessage> transcript_message(const Json& record, Provider provider, const Uuid& session_id) {
    if (!record.is_object()) return std::nullopt;
    if (provider == Provider::Claude) return claude_message(record, session_id);
    if (provider == Provider::Codex) return codex_message(record);
    return std::nullopt;
}

// Joins the text parts with line feeds and skips the others: a text "a", an image and an
// output_text "b" give "a", a line feed and "b". Content that is neither a string nor an array
// gives empty text, which visible() then drops.
std::string message_text(const Json& content) {
    if (content.is_string()) return content.get<std::string>();
    if (!content.is_array()) return "";
    std::string text;
    bool first = true;
    for (const auto& part : content) {
        const Json* type = member(part, "type");
        const Json* part_text = member(part, "text");
        if (!(is_string(type, "text") || is_string(type, "input_text") || is_string(type, "output_text"))) continue;
        if (!part_text || !part_text->is_string()) continue;
        // Asks the flag and not whether the text is empty, so an empty first part still gets its
        // line feed.
        if (!first) text += '\n';
        text += part_text->get_ref<const std::string&>();
        first = false;
    }
    return text;
}

}  // namespace brivet::projects
