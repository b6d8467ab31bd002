/*
 * Builds one page of a linked transcript as JSON and lets a caller walk the whole file page by
 * page. read_project_source checks the request, finds the link, opens its file, then checks and
 * loads again before handing the open file to read_source_page. That function reads whole records
 * from the byte cursor, turns those that hold a message into excerpts and stops at the first limit
 * it meets. Each page carries the digest of the file, and a later page must bring that digest
 * back, because a byte cursor means nothing in changed contents. All reads share one descriptor
 * and its offset, so the header is inspected before the seek to the cursor.
 */
#include "projects/source_pages.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/json.hpp"
#include "common/lower_case.hpp"
#include "common/utf8.hpp"
#include "platform/crypto.hpp"
#include "projects/source_rows.hpp"
#include "projects/text_checks.hpp"

namespace brivet::projects {
namespace {

constexpr std::size_t reader_buffer = 8192;
// Counts the raw bytes scanned, including records that give no excerpt, so a long run of tool
// output or a query with no hits still ends the page.
constexpr std::uint64_t page_byte_limit = 2 * 1024 * 1024;
// Must stay below page_byte_limit: the first record of a page then either fits or fails, and a
// cursor can never come back unmoved because of the scan limit.
constexpr std::uint64_t record_limit = 1024 * 1024;
constexpr std::size_t excerpt_limit = 24;
constexpr std::size_t excerpt_text_limit = 16384;
// Three full excerpts fit exactly, 3 * 16384 = 49152. It must not drop below excerpt_text_limit,
// or a page could stop before its first excerpt and hand back the cursor it was given.
constexpr std::size_t page_text_limit = 49152;
// How many bytes of the original text are kept before a match when a long message is cut.
constexpr std::size_t match_context = 1024;
constexpr std::size_t header_line_limit = 64;
constexpr std::size_t header_byte_limit = 512 * 1024;
constexpr std::size_t history_note_limit = 2000;
constexpr std::size_t query_limit = 500;
constexpr std::size_t provenance_limit = 256;

constexpr std::string_view claude_note =
    "Original Claude CLI transcript projected to public user and assistant text; sidechain and meta messages, tool "
    "output, system prompts and reasoning are omitted. Rewind branches are not reconstructed, so this may differ from "
    "the current visible conversation.";
constexpr std::string_view rollout_note =
    "Original rollout projected to public user and assistant text. It may differ from the provider's current visible "
    "history; tool output, system prompts and reasoning are omitted.";
constexpr std::string_view headerless_note =
    "Original rollout projected to public user and assistant text; current provider history was not verified.";
constexpr std::string_view cannot_inspect = "Could not inspect source provenance.";

// What the page says about how faithful the text is. Only the "canonical" view can be complete;
// the note is absent when a canonical header gives no usable one.
struct HistoryView {
    std::string view;
    bool complete = false;
    std::optional<std::string> note;
};

// Reads records through a fixed buffer, so a page holds at most one record
// in memory besides its excerpts.
class RecordReader {
public:
    // Starts at the descriptor's current offset and reads ahead of the record it returns, so
    // nothing else may read or seek the descriptor while the reader is in use. It does not close
    // it.
    explicit RecordReader(int fd) : fd_(fd), buffer_(reader_buffer, '\0') {}

    // Bytes up to and including the next line feed, at most `limit` of them.
    Result<void> next(std::string& record, std::size_t limit) {
        record.clear();
        // A record longer than the limit comes back cut, without its line feed; the rest stays in
        // the buffer. The caller sees this by asking for one byte more than it accepts.
        while (record.size() < limit) {
            if (position_ == filled_) {
                ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
                if (got < 0) {
                    if (errno == EINTR) continue;
                    return fail("Could not read the linked transcript.");
                }
                // The end of the file is not an error: a last line without a line feed is returned
                // as it is, and an empty record means nothing was left.
                if (got == 0) return {};
                position_ = 0;
                filled_ = static_cast<std::size_t>(got);
            }
            std::size_t available = std::min(filled_ - position_, limit - record.size());
            const char* start = buffer_.data() + position_;
            const void* newline = std::memchr(start, '\n', available);
            // The line feed counts as part of the record, so the sizes of the records add up to
            // exact file offsets.
            std::size_t taken = newline ? static_cast<const char*>(newline) - start + 1 : available;
            record.append(start, taken);
            position_ += taken;
            if (newline) return {};
        }
        return {};
    }

private:
    int fd_;
    std::string buffer_;
    // Unread bytes lie from position_ up to filled_; when the two are equal the buffer is
    // refilled.
    std::size_t position_ = 0;
    std::size_t filled_ = 0;
};

// Follows the keys through nested objects and gives null when a key is missing or a step is not an
// object. The result points into `value`, so it must not outlive it; a JSON null that is present
// still gives a pointer.
const Json* at(const Json& value, std::initializer_list<std::string_view> keys) {
    const Json* current = &value;
    for (auto key : keys) {
        if (!current->is_object()) return nullptr;
        auto found = current->find(key);
        if (found == current->end()) return nullptr;
        current = &*found;
    }
    return current;
}

std::optional<std::string> header_note(const Json& source) {
    const Json* note = at(source, {"note"});
    // An overlong note is dropped, not cut.
    if (!note || !note->is_string() || note->get_ref<const std::string&>().size() > history_note_limit) {
        return std::nullopt;
    }
    return note->get<std::string>();
}

HistoryView view_of_header(const Json& header) {
    const Json* source = at(header, {"payload", "brivetSource"});
    if (!source) return {"original_rollout", false, std::string(rollout_note)};
    const Json* kind = at(*source, {"kind"});
    // Only this kind makes the view canonical, which also turns off the removal of duplicates in
    // read_source_page. Completeness needs a literal true; a missing or non-boolean value counts
    // as false.
    if (kind && kind->is_string() && kind->get_ref<const std::string&>() == "codex-app-server") {
        const Json* complete = at(*source, {"complete"});
        return {"canonical", complete && complete->is_boolean() && complete->get<bool>(), header_note(*source)};
    }
    auto note = header_note(*source);
    return {"original_rollout", false, note ? note : std::string(rollout_note)};
}

// Which view of the conversation a Codex file gives, from its session header.
Result<HistoryView> codex_history_view(int fd) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return fail(std::string(cannot_inspect));
    std::string head(header_byte_limit, '\0');
    std::size_t filled = 0;
    while (filled < head.size()) {
        ssize_t got = ::read(fd, head.data() + filled, head.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(std::string(cannot_inspect));
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    head.resize(filled);
    // A file of exactly 512 KiB also counts as cut, since the read cannot tell whether more
    // follows.
    bool whole_file = filled < header_byte_limit;
    std::size_t start = 0;
    for (std::size_t lines = 0; lines < header_line_limit && start < head.size(); ++lines) {
        std::size_t newline = head.find('\n', start);
        // A line cut off by the byte limit is not part of the scan.
        if (newline == std::string::npos && !whole_file) break;
        std::size_t end = newline == std::string::npos ? head.size() : newline;
        std::string_view line = std::string_view(head).substr(start, end - start);
        if (!utf8::is_valid(line)) return fail(std::string(cannot_inspect));
        // A line that does not parse is passed over but still uses up one of the 64 lines; invalid
        // UTF-8 above ends the whole read instead.
        if (auto record = json::parse_strict(line)) {
            const Json* type = at(*record, {"type"});
            if (type && type->is_string() && type->get_ref<const std::string&>() == "session_meta") {
                return view_of_header(*record);
            }
        }
        if (newline == std::string::npos) break;
        start = newline + 1;
    }
    return HistoryView{"original_rollout", false, std::string(headerless_note)};
}

// Ids are passed on whole or as null: an empty, overlong or malformed one is never shortened or
// repaired.
Json provenance_value(const Json* value) {
    if (!value || !value->is_string()) return nullptr;
    const std::string& text = value->get_ref<const std::string&>();
    if (text.empty() || text.size() > provenance_limit || utf8::has_control_or_invalid(text)) return nullptr;
    return text;
}

Json provenance(const Json& record) {
    Json out = Json::object();
    out["turnId"] = provenance_value(at(record, {"payload", "source", "turnId"}));
    out["itemId"] = provenance_value(at(record, {"payload", "source", "itemId"}));
    out["uuid"] = provenance_value(at(record, {"uuid"}));
    out["parentUuid"] = provenance_value(at(record, {"parentUuid"}));
    // One usable id is enough to return the object with nulls for the others; with none, the whole
    // provenance is null.
    for (const auto& item : out.items()) {
        if (!item.value().is_null()) return out;
    }
    return nullptr;
}

// The end of a cut at or before `end` that does not split a character.
std::size_t boundary_before(std::string_view text, std::size_t end) {
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

struct Excerpt {
    std::string text;
    bool truncated = false;
};

// The byte in the original text where the match at `lower_position` of its
// lower-cased form starts.
std::size_t original_position(std::string_view text, std::size_t lower_position) {
    // Lower-casing can change a character's byte length, so offsets in the two forms drift apart.
    // If a three-byte character lowers to one byte, a match at lowered byte 1 right after it maps
    // to original byte 3.
    std::size_t lowered = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = utf8::sequence_length(text, i);
        // A byte that starts no valid sequence is stepped over alone and counted as one, so the
        // loop always moves on.
        if (length == 0) length = 1;
        lowered += length == 1 && static_cast<unsigned char>(text[i]) >= 0x80
                       ? 1
                       : utf8::lower_length(utf8::decode(text, i, length));
        if (lowered > lower_position) return i;
        i += length;
    }
    return text.size();
}

// `match` is an offset in the lower-cased text. For a 40000-byte ASCII message matched at 5000,
// the cut runs from 5000 - 1024 = 3976 to 20360; a match within the first 1024 bytes starts the
// cut at 0.
Excerpt excerpt_of(const std::string& text, std::optional<std::size_t> match) {
    if (text.size() <= excerpt_text_limit) return {text, false};
    std::size_t start = 0;
    if (match) {
        std::size_t at_match = original_position(text, *match);
        start = at_match <= match_context ? 0 : boundary_before(text, at_match - match_context);
    }
    // Moving the end back to a character boundary can only shorten the cut, so it stays within
    // excerpt_text_limit.
    std::size_t end = boundary_before(text, std::min(start + excerpt_text_limit, text.size()));
    return {text.substr(start, end - start), true};
}

// The last message seen in a rollout, kept even when it was dropped as a repeat or fails the
// query, so only neighbouring messages are compared.
struct PreviousMessage {
    std::string role;
    bool event = false;
    std::string digest;
};

Json citation_json(const Uuid& link_id, std::uint64_t offset, std::uint64_t end, std::string digest) {
    Json citation = Json::object();
    citation["linkId"] = link_id.text();
    citation["offset"] = offset;
    citation["endOffset"] = end;
    citation["sha256"] = std::move(digest);
    return citation;
}

// Has the same keys as a page that was read, so callers need no second format; `done` with a null
// cursor tells them not to continue.
Json unavailable_page(const Uuid& project_id, const SessionLink& link, std::string reason) {
    ProjectSource row = source_metadata(link);
    row.state = "unavailable";
    row.reason = std::move(reason);
    Json page = Json::object();
    page["projectId"] = project_id.text();
    page["source"] = source_row_json(row);
    page["revision"] = "";
    page["excerpts"] = Json::array();
    page["nextCursor"] = nullptr;
    page["done"] = true;
    page["scannedBytes"] = 0;
    page["textOnly"] = true;
    page["historyView"] = "unavailable";
    page["completeHistoryProjection"] = false;
    page["historyNote"] = nullptr;
    return page;
}

const SessionLink* find_link(const Project& project, const Uuid& link_id) {
    for (const auto& link : project.links) {
        if (link.id == link_id) return &link;
    }
    return nullptr;
}

}  // namespace

// Takes the file by value and so keeps the descriptor open until the page is finished. Every early
// stop leaves `position` at the start of the record not taken, which the next page reads again in
// full.
Result<Json> read_source_page(const Uuid& project_id, const SessionLink& link, TranscriptFile file,
                              std::uint64_t cursor, const std::optional<std::string>& query,
                              const std::optional<std::string>& revision) {
    int fd = file.file.get();
    auto current = TRY(source_revision(fd));
    if (cursor > 0 && !revision) {
        return fail(
            "A source revision is required with a continuation cursor. Copy the revision from the previous page or "
            "start at cursor 0.");
    }
    if (revision && *revision != current.digest) {
        return fail("The source changed since the previous page. Read it again from cursor 0 without a revision.");
    }
    HistoryView view{"original_transcript", false, std::string(claude_note)};
    if (link.provider == Provider::Codex) view = TRY(codex_history_view(fd));
    const bool drop_duplicates = link.provider == Provider::Codex && view.view == "original_rollout";

    // Has to follow the history view, which moves the shared offset to the start of the file and
    // beyond.
    std::uint64_t size = TRY(seek_record(fd, cursor));
    std::optional<std::string> lower_query;
    if (query) lower_query = utf8::to_lower(*query);

    RecordReader reader(fd);
    Json excerpts = Json::array();
    std::size_t text_total = 0;
    std::optional<PreviousMessage> previous;
    std::uint64_t position = cursor;
    // A plain value beside a flag: GCC's uninitialised-use check misreads an optional here.
    bool has_next_cursor = false;
    std::uint64_t next_cursor = 0;
    std::string record;
    while (position < size) {
        std::uint64_t scanned = position - cursor;
        if (scanned >= page_byte_limit || excerpts.size() >= excerpt_limit) {
            has_next_cursor = true;
            next_cursor = position;
            break;
        }
        // One byte above what is allowed tells an exact fit from an overrun. With 1.5 MiB scanned,
        // 524288 bytes remain and 524289 are asked for: a record that fills them is too long for
        // this page and waits for the next.
        std::size_t limit = static_cast<std::size_t>(std::min(page_byte_limit + 1 - scanned, record_limit + 1));
        TRY(reader.next(record, limit));
        // The file ended before the size taken at the start, so it shrank meanwhile; stopping here
        // keeps the loop from spinning.
        if (record.empty()) {
            has_next_cursor = true;
            next_cursor = position;
            break;
        }
        if (record.size() > record_limit) {
            return fail("A source record exceeds the supported size. Use a normalized transcript export.");
        }
        if (record.size() > page_byte_limit - scanned) {
            has_next_cursor = true;
            next_cursor = position;
            break;
        }
        const std::uint64_t end = position + record.size();
        auto parsed = json::parse_strict(record);
        std::optional<TranscriptMessage> message;
        if (parsed) message = transcript_message(*parsed, link.provider, file.session_id);
        bool keep = message.has_value();
        if (keep && drop_duplicates) {
            const Json* type = at(*parsed, {"type"});
            bool event = type && type->is_string() && type->get_ref<const std::string&>() == "event_msg";
            std::string digest = crypto::sha256_hex(message->text);
            // A rollout can hold the same message twice, as an "event_msg" record and as another
            // type. Only a neighbour with the same role and text but the other form is dropped;
            // two equal messages of the same form both stay.
            bool duplicate =
                previous && previous->role == message->role && previous->event != event && previous->digest == digest;
            previous = PreviousMessage{message->role, event, std::move(digest)};
            keep = !duplicate;
        }
        std::optional<std::size_t> match;
        if (keep && lower_query) {
            // Searches the full message, not the excerpt, so a hit far beyond the first 16384
            // bytes is still found and the cut is placed around it.
            std::size_t found = utf8::to_lower(message->text).find(*lower_query);
            if (found == std::string::npos) {
                keep = false;
            } else {
                match = found;
            }
        }
        if (keep) {
            Excerpt excerpt = excerpt_of(message->text, match);
            if (text_total + excerpt.text.size() > page_text_limit) {
                has_next_cursor = true;
                next_cursor = position;
                break;
            }
            text_total += excerpt.text.size();
            Json item = Json::object();
            item["role"] = message->role;
            item["text"] = std::move(excerpt.text);
            item["truncated"] = excerpt.truncated;
            // The range excludes `endOffset`, and the digest covers the raw record with its line
            // feed, so a citation can be checked against the file's bytes alone.
            item["citation"] = citation_json(link.id, position, end, crypto::sha256_hex(record));
            item["provenance"] = provenance(*parsed);
            excerpts.push_back(std::move(item));
        }
        // Skipped and unparsable records advance the cursor too.
        position = end;
    }
    if (position >= size) has_next_cursor = false;

    ProjectSource row = source_metadata(link);
    row.state = "ready";
    row.reason.reset();
    // Hashing 50 MB again costs as much as the page itself: the file's stamp
    // tells whether it can have changed.
    if (TRY(revision_now(fd, current)) != current.digest) {
        return fail(
            "The source changed while this page was being read. Read it again from cursor 0 without a revision.");
    }
    Json page = Json::object();
    page["projectId"] = project_id.text();
    page["source"] = source_row_json(row);
    page["revision"] = std::move(current.digest);
    page["excerpts"] = std::move(excerpts);
    page["nextCursor"] = has_next_cursor ? Json(next_cursor) : Json(nullptr);
    page["done"] = position >= size;
    page["scannedBytes"] = position - cursor;
    page["textOnly"] = true;
    page["historyView"] = std::move(view.view);
    page["completeHistoryProjection"] = view.complete;
    page["historyNote"] = view.note ? Json(*view.note) : Json(nullptr);
    return page;
}

Result<Json> read_project_source(const ProjectStore& store, const ProjectServices& services,
                                 chat_history::ChatJournal& journal, const ToolIdentity& identity,
                                 const SourceReadRequest& request) {
    TRY(validate_source_request(journal, identity));
    std::optional<std::string> query;
    if (request.query) query = TRY(bounded_text(*request.query, query_limit, true));
    auto path = TRY(store.path(identity.scope));
    SessionLink link;
    {
        // The link is copied out, so the loaded projects can be freed before the file is opened.
        auto loaded = TRY(load(path));
        const Project* project = TRY(assigned_project(loaded, identity.brivet_id, identity.project_id));
        const SessionLink* found = find_link(*project, request.link_id);
        if (!found) return fail("This source is not linked to the assigned project.");
        link = *found;
    }
    auto opened = source_file(link, services.resolve_codex_url);
    // A source that cannot be opened is a normal result with the reason in its row, not an error
    // of the call.
    if (!opened) return unavailable_page(identity.project_id, link, std::move(opened.error().sentence));

    // The source may have taken a while to open (an export): ask again.
    TRY(validate_source_request(journal, identity));
    auto reloaded = TRY(load(path));
    const Project* project = TRY(assigned_project(reloaded, identity.brivet_id, identity.project_id));
    const SessionLink* now = find_link(*project, request.link_id);
    // Covers a link removed or pointed elsewhere during the opening; a changed title alone does
    // not stop the read.
    if (!now || !same_link(*now, link)) return fail("The linked source changed while it was being opened.");
    return read_source_page(identity.project_id, link, std::move(*opened), request.cursor.value_or(0), query,
                            request.revision);
}

}  // namespace brivet::projects
