/*
 * Runs each journal operation under one lock: find or parse the journal, check the request, read
 * or write the file, then hand the parsed journal back for the next call. A parsed journal leaves
 * the replay cache while in use and returns only with a file identity it is known to match, so a
 * path that skips keep_in_cache costs a new parse but leaves no stale entry. Appends extend the
 * file in place, deletions replace it through a rename, and previews have a cache of their own.
 * The public functions at the end wrap the internal ones and prefix their errors.
 */
#include "chat_history/journal.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <set>
#include <system_error>

#include "chat_history/journal_files.hpp"
#include "chat_history/journal_format.hpp"
#include "chat_history/json_prefix.hpp"
#include "chat_history/line_reader.hpp"
#include "chat_history/replay_cache.hpp"
#include "platform/breakable_mutex.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"

namespace brivet::chat_history {

// Reached through the guard of the mutex around it, so the caches and buffers have no locking of
// their own.
struct ChatJournal::State {
    ReplayCache replays;
    PreviewCache previews;
    // Kept between calls, so reading a journal takes no fresh memory for them.
    std::string scan_buffer;
    // Separate from scan_buffer because load_journal uses both at once: the scan moves through one
    // while earlier lines are looked up through the other. With a shared buffer, a lookup would
    // overwrite the window being scanned.
    std::string lookup_buffer;
};

// Constructor and destructor are defined here because unique_ptr needs the complete State type,
// which the header only declares.
ChatJournal::ChatJournal() : state_(std::make_unique<BreakableMutex<State>>()) {}
ChatJournal::~ChatJournal() = default;

BreakableMutex<ChatJournal::State>& ChatJournal::state() { return *state_; }

namespace {

// How much of a journal file one read takes in: the whole file when it is
// scanned or read in order, a little around one line when a single line is
// looked up.
constexpr std::size_t scan_window = 256 * 1024;
constexpr std::size_t lookup_window = 16 * 1024;

// Makes fragment names unique within the process, even within one clock tick.
std::atomic<std::uint64_t> fragment_counter{0};

Error storage_error(const Error& reason) { return Error{"Local chat storage: " + reason.sentence}; }

// What an operation works on once the lock is held.
struct Locked {
    // The lock lasts as long as this object, so an operation must keep its Locked alive while it
    // uses the state or the file.
    BreakableMutex<ChatJournal::State>::Guard guard;
    std::filesystem::path app_data;
};

// If app_data_dir fails, the guard is destroyed on the way out and the lock is released.
Result<Locked> lock_journal(ChatJournal& chat_journal) {
    auto guard = chat_journal.state().lock();
    if (!guard) return fail("journal lock is unavailable");
    auto app_data = TRY(app_data_dir());
    return Locked{std::move(*guard), std::move(app_data)};
}

struct LoadedJournal {
    Journal journal;
    std::optional<FileIdentity> identity;  // known: the journal may go back into the cache
    UniqueFd file;                         // open for reading its lines; none when there is no file
};

// The parsed journal, from the cache while the file is unchanged.
Result<LoadedJournal> load_journal(ChatJournal::State& state, const std::filesystem::path& path,
                                   std::string_view conversation_id) {
    auto opened = TRY(open_journal(path));
    if (!opened) {
        // Without a file, a remembered parse of this path no longer describes anything. The result
        // is an empty journal without an identity, which keep_in_cache will not store.
        state.replays.forget(path.string());
        return LoadedJournal{};
    }
    LoadedJournal loaded;
    loaded.file = std::move(opened->fd);
    const FileIdentity& identity = opened->identity;
    // Path and identity must both match. The journal is moved to the caller, who has to return it
    // with keep_in_cache for the next call to profit from it.
    if (auto cached = state.replays.take(path.string(), identity)) {
        loaded.journal = std::move(*cached);
        loaded.identity = identity;
        return loaded;
    }
    FileSource source(loaded.file.get(), state.scan_buffer, scan_window);
    FileSource earlier(loaded.file.get(), state.lookup_buffer, lookup_window);
    std::uint64_t scanned = 0;
    auto journal = TRY(scan_journal(source, earlier, conversation_id, identity.size, scanned));
    loaded.journal = std::move(journal);
    // The index is only worth keeping when the file held exactly what was scanned.
    if (auto now = identity_of(loaded.file.get()); now && *now == identity && identity.size == scanned) {
        // Left unset when the file changed during the scan: the journal still serves this call,
        // but keep_in_cache then drops it.
        loaded.identity = identity;
    }
    return loaded;
}

// Moves the journal out of `loaded` when it has an identity, so this must be the last use of
// loaded.journal in an operation.
void keep_in_cache(ChatJournal::State& state, const std::filesystem::path& path, LoadedJournal& loaded) {
    if (loaded.identity) state.replays.store(path.string(), *loaded.identity, std::move(loaded.journal));
}

// Reads the lines of a loaded journal; a journal without a file has none to read.
class LoadedLines {
public:
    // Borrows the descriptor and the buffer, so both `loaded` and `buffer` must outlive this
    // object.
    LoadedLines(const LoadedJournal& loaded, std::string& buffer, std::size_t window) {
        if (loaded.file) file_.emplace(loaded.file.get(), buffer, window);
    }
    // The cast names the common base class, since the conditional operator cannot find it from two
    // different derived types.
    LineSource& source() { return file_ ? static_cast<LineSource&>(*file_) : none_; }

private:
    std::optional<FileSource> file_;
    BytesSource none_{std::string_view()};
};

// False does not mean that nothing was written: part of the bytes may be in the file, or all of
// them without a confirmed flush.
bool write_and_flush(int fd, std::string_view bytes, const std::filesystem::path& path) {
    return files::write_all(fd, bytes, path) && ::fsync(fd) == 0;
}

// Saves a torn tail beside the journal, then cuts the journal back to its
// intact records. The fragment is never deleted.
Result<void> recover_torn_tail(const std::filesystem::path& path, Journal& journal) {
    auto nanoseconds = TRY(epoch_nanoseconds());
    auto fragment = fragment_path(path, nanoseconds, fragment_counter.fetch_add(1));
    auto fragment_fd = TRY(private_file(fragment, true, false));
    if (!write_and_flush(fragment_fd.get(), journal.fragment, fragment)) {
        return fail("could not preserve interrupted-write fragment; journal was not changed");
    }
    // Flushing the directory makes the fragment's name durable as well as its bytes. Only after
    // that may the journal lose its tail: a crash before the cut leaves the torn bytes in both
    // files, a crash after it leaves them in the fragment.
    if (auto synced = sync_directory(path.parent_path()); !synced) return synced;
    auto journal_fd = TRY(private_file(path, false, false));
    // If 40 torn bytes follow 460 intact ones, intact_length is 460 and the file shrinks from 500
    // bytes to 460.
    if (::ftruncate(journal_fd.get(), static_cast<off_t>(journal.intact_length)) != 0 ||
        ::fsync(journal_fd.get()) != 0) {
        return fail("could not repair interrupted journal tail; fragment backup was preserved");
    }
    // Keeps the parsed journal in step with the shortened file, so that it no longer reports a
    // torn tail once cached.
    journal.fragment.clear();
    return {};
}

// Every message of the conversation, as `read` takes them from the journal
// (Journal::messages or Journal::write_message_texts).
template <class Read>
auto read_messages(ChatJournal& chat_journal, const ChatScope& scope, std::string_view conversation_id, Read read)
    -> std::invoke_result_t<Read, const Journal&, LineSource&> {
    auto logger = log::module("chat_history");  // before the lock: the journal lock is taken alone
    auto locked = TRY(lock_journal(chat_journal));
    ChatJournal::State& state = *locked.guard;
    auto path = TRY(journal_path(locked.app_data, scope, conversation_id));
    auto dir = TRY(inspect_scope_directory(locked.app_data, scope, false));
    // The default value fits both uses: an empty vector when messages are collected, plain success
    // when texts are streamed.
    if (!dir) return {};  // no messages
    auto loaded = TRY(load_journal(state, path, conversation_id));
    // Reading reports a torn tail but leaves it in the file; the repair happens in append_at,
    // before the next write.
    if (!loaded.journal.fragment.empty()) {
        logger->warn(
            "A local chat journal has an incomplete trailing write; intact records loaded, original bytes "
            "preserved.");
    }
    // scan_buffer can be used again here because the sources that load_journal built on it are
    // gone.
    LoadedLines lines(loaded, state.scan_buffer, scan_window);
    auto messages = read(loaded.journal, lines.source());
    // After a failed read the parsed journal is dropped, so the next call parses the file afresh.
    if (messages) keep_in_cache(state, path, loaded);
    return messages;
}

Result<std::optional<LocalChatMessage>> find_at(ChatJournal& chat_journal, const ChatScope& scope,
                                                std::string_view conversation_id, std::string_view message_id) {
    auto locked = TRY(lock_journal(chat_journal));
    ChatJournal::State& state = *locked.guard;
    auto path = TRY(journal_path(locked.app_data, scope, conversation_id));
    auto dir = TRY(inspect_scope_directory(locked.app_data, scope, false));
    if (!dir) return std::optional<LocalChatMessage>();
    auto loaded = TRY(load_journal(state, path, conversation_id));
    LoadedLines lines(loaded, state.lookup_buffer, lookup_window);
    auto stored = TRY(loaded.journal.find_message(lines.source(), message_id));
    // Kept even when the id was not found: the parse is still valid, and the next lookup can reuse
    // it.
    keep_in_cache(state, path, loaded);
    if (!stored) return std::optional<LocalChatMessage>();
    return std::optional<LocalChatMessage>(std::move(stored->message));
}

// Appends the events in order with one write and one flush. Every check runs
// before anything is written, so a refused batch leaves the file as it was.
Result<void> append_at(ChatJournal& chat_journal, const ChatScope& scope, const std::vector<ChatJournalEvent>& events) {
    auto locked = TRY(lock_journal(chat_journal));
    ChatJournal::State& state = *locked.guard;
    if (auto valid = validate_scope(scope); !valid) return valid;
    if (events.empty() || events.size() > journal_event_limit) return fail("invalid append batch size");
    // The first event decides which file is written, so the loop below validates each event
    // against the same conversation id.
    const std::string& conversation_id = events.front().thread_id;
    for (const auto& event : events) {
        if (auto valid = validate_event(event, conversation_id); !valid) return valid;
    }

    auto path = TRY(journal_path(locked.app_data, scope, conversation_id));
    TRY(inspect_scope_directory(locked.app_data, scope, true));
    auto loaded = TRY(load_journal(state, path, conversation_id));
    Journal& journal = loaded.journal;
    LoadedLines lines(loaded, state.lookup_buffer, lookup_window);

    // Refusals before anything is written leave the file, and so the cache entry, as they were.
    auto refuse = [&](Result<void> reason) {
        keep_in_cache(state, path, loaded);
        return reason;
    };
    // One line waiting to be written. `event` points into the caller's vector, and `offset`
    // becomes a file position only after the write has succeeded.
    struct Added {
        const ChatJournalEvent* event;
        std::uint64_t offset;  // within `added`
        std::uint32_t length;
        // The slot find_message reported for this message, passed on to Journal::add; none when
        // the journal does not hold the message yet.
        std::optional<std::uint32_t> slot;
    };
    std::vector<Added> pending;
    std::string added;
    // Both sets hold views into the caller's events, which outlive this call, so no id is copied.
    std::set<std::string_view> batch_event_ids;
    std::set<std::string_view> batch_message_ids;
    for (const auto& event : events) {
        auto stored_event = TRY(journal.find_event(lines.source(), event.event_id));
        if (stored_event) {
            // A repeated event is skipped before its ids enter the batch sets, so a retry may mix
            // stored and new events. The whole event is compared, because the same id with other
            // contents must be refused.
            if (*stored_event == event) continue;
            return refuse(fail("event ID already exists with different contents"));
        }
        // A later version of a message within one batch would be checked against no stored state.
        if (!batch_event_ids.insert(event.event_id).second || !batch_message_ids.insert(event.message.id).second) {
            return refuse(fail("a batch names one message or event twice"));
        }
        auto stored = TRY(journal.find_message(lines.source(), event.message.id));
        if (stored) {
            // Only a message that already exists has a state to check the update against; a new
            // one goes straight to encoding.
            if (auto allowed = check_update(stored->message, event.message); !allowed) return refuse(allowed);
        }
        auto serialised = serialize_event(event);
        if (!serialised) return refuse(fail("could not encode journal event"));
        if (serialised->size() > line_limit) return refuse(fail("event exceeds the safe write limit"));
        // The offset is taken before the line is added, and the length leaves out the line feed.
        // Lines of 100 and 80 bytes get the offsets 0 and 101, and `added` ends at 182 bytes.
        pending.push_back(Added{&event, added.size(), static_cast<std::uint32_t>(serialised->size()),
                                stored ? std::optional(stored->slot) : std::nullopt});
        added += *serialised;
        added += '\n';
    }
    // Every event already there: success without writing.
    if (pending.empty()) return refuse({});
    // Measures the file as it will be after the write: a missing line feed costs one byte, while
    // torn bytes are not counted because they are cut off first.
    if (journal.event_count() + pending.size() > journal_event_limit ||
        journal.intact_length + (journal.missing_newline ? 1 : 0) + added.size() > journal_byte_limit) {
        return refuse(fail("journal is full; back up or export it before continuing"));
    }

    // From here the file changes; the parsed journal goes back into the cache
    // only once every step succeeded.
    if (!journal.fragment.empty()) {
        // Has to precede the append, or the first new line would join the torn bytes and neither
        // could be read. A failure returns without caching, since the file may already have
        // changed.
        if (auto recovered = recover_torn_tail(path, journal); !recovered) return recovered;
    }
    auto fd = TRY(private_file(path, false, true));
    // Here the last record is complete but lacks its line feed. Without this byte the first new
    // event would continue on the same line as that record.
    if (journal.missing_newline && !files::write_all(fd.get(), "\n", path)) {
        return fail("could not finish the previous journal delimiter");
    }
    // One write and one flush cover the whole batch. On failure the parsed journal is not cached,
    // so the next call parses whatever the file then holds.
    if (!write_and_flush(fd.get(), added, path)) {
        return fail("could not durably append chat message; intact history was preserved");
    }
    // Read after the last write, so it describes the file that the next call will find. If it
    // cannot be read, keep_in_cache stores nothing.
    auto identity = identity_of(fd.get());
    if (auto synced = sync_directory(path.parent_path()); !synced) return synced;

    // missing_newline still has its old value here and must be reset only afterwards. With 460
    // intact bytes, a missing line feed and the lines of 100 and 80 bytes, start is 461, the spans
    // begin at 461 and 562, and intact_length becomes 461 + 182 = 643.
    const std::uint64_t start = journal.intact_length + (journal.missing_newline ? 1 : 0);
    for (const auto& line : pending) journal.add(*line.event, LineSpan{start + line.offset, line.length}, line.slot);
    journal.intact_length = start + added.size();
    journal.missing_newline = false;
    loaded.identity = identity;
    keep_in_cache(state, path, loaded);
    return {};
}

Result<void> delete_batch_at(ChatJournal& chat_journal, const ChatScope& scope,
                             const std::vector<ChatJournalEvent>& events) {
    auto locked = TRY(lock_journal(chat_journal));
    ChatJournal::State& state = *locked.guard;
    if (events.empty() || events.size() > journal_event_limit) return fail("invalid deletion batch size");
    const std::string& conversation_id = events.front().thread_id;
    auto path = TRY(journal_path(locked.app_data, scope, conversation_id));
    auto dir = TRY(inspect_scope_directory(locked.app_data, scope, false));

    // The old bytes are the start of the new file, so they are read even when
    // the parsed journal is cached.
    JournalBytes old;
    // Without a scope directory `old` stays empty, and the journal parsed from it has no message
    // to delete.
    if (dir) {
        auto bytes = TRY(checked_bytes(path));
        old = std::move(bytes);
    }
    LoadedJournal loaded;
    std::optional<Journal> cached;
    // A cached parse is used only under the identity these bytes were read with, because its line
    // positions are about to be applied to old.bytes.
    if (old.identity) cached = state.replays.take(path.string(), *old.identity);
    if (cached) {
        loaded.journal = std::move(*cached);
    } else {
        auto journal = TRY(parse_journal(old.bytes, conversation_id));
        loaded.journal = std::move(journal);
    }
    loaded.identity = old.identity;
    Journal& journal = loaded.journal;
    BytesSource lines(old.bytes);
    auto refuse = [&](Result<void> reason) {
        keep_in_cache(state, path, loaded);
        return reason;
    };
    // An append repairs a torn tail, a deletion refuses it: the old bytes are copied whole, so the
    // new lines would run into the torn ones. The limit counts one new record per event, as
    // nothing is skipped here.
    if (!journal.fragment.empty() || journal.event_count() + events.size() > journal_event_limit) {
        return refuse(fail("journal needs recovery or has reached its record limit"));
    }

    // The new file is the old bytes, a line feed if the last record lacks
    // one, then the batch's lines.
    const std::string_view delimiter = journal.missing_newline ? "\n" : "";
    // Position of the first new line in the new file: 460 old bytes without a final line feed give
    // 461.
    const std::size_t start = old.bytes.size() + delimiter.size();
    std::string added;
    std::vector<LineSpan> added_lines;
    std::vector<std::uint32_t> slots;
    // The first event's audit stands for the whole batch. If it is absent, the first event already
    // fails the check below.
    const std::optional<DeletionAudit>& audit = events.front().message.deletion;
    std::set<std::string> named_messages;
    std::set<std::string> batch_event_ids;
    for (const auto& event : events) {
        if (auto valid = validate_event(event, conversation_id); !valid) return refuse(valid);
        auto current = TRY(journal.find_message(lines, event.message.id));
        if (!current) return refuse(fail("message does not exist"));
        auto earlier_event = TRY(journal.find_event(lines, event.event_id));
        const LocalChatMessage& stored = current->message;
        const LocalChatMessage& incoming = event.message;
        // The stored message must be neither deleted nor still working, and the incoming one must
        // be an empty, deleted version with the batch's audit. Neither its message id nor its
        // event id may have been used before in the batch, nor the event id in the journal. Unlike
        // a repeated append, a repeated deletion is therefore refused, not skipped.
        bool fresh = stored.deleted != true && stored.status != MessageStatus::Working && incoming.deleted == true &&
                     incoming.deletion && incoming.deletion == audit && incoming.body.empty() &&
                     !named_messages.contains(incoming.id) && !earlier_event &&
                     !batch_event_ids.contains(event.event_id);
        if (!fresh) return refuse(fail("invalid or stale batch deletion"));
        if (auto allowed = check_update(stored, incoming); !allowed) return refuse(allowed);
        auto line = serialize_event(event);
        if (!line) return refuse(fail("could not encode deletion"));
        // The extra 1 is the line feed added after the line, which line_limit does not count but
        // the file size does.
        if (line->size() > line_limit || start + added.size() + line->size() + 1 > journal_byte_limit) {
            return refuse(fail("journal is full"));
        }
        added_lines.push_back(LineSpan{start + added.size(), static_cast<std::uint32_t>(line->size())});
        slots.push_back(current->slot);
        added += *line;
        added += '\n';
        // Recorded only after all checks of this event have passed; later events are compared with
        // these two sets.
        named_messages.insert(incoming.id);
        batch_event_ids.insert(event.event_id);
    }

    auto nanoseconds = epoch_nanoseconds();
    if (!nanoseconds) return refuse(std::unexpected(nanoseconds.error()));
    auto temporary = temporary_path(path, *nanoseconds);
    auto fd = private_file(temporary, true, false);
    if (!fd) return refuse(std::unexpected(fd.error()));
    // The order carries the guarantee: the full contents are written and flushed under the
    // temporary name, and only then does the rename put them in place. The chain stops at the
    // first failure, so an incomplete copy is never renamed and `path` names either the old
    // journal or the complete new one.
    bool committed = files::write_all(fd->get(), old.bytes, temporary) &&
                     files::write_all(fd->get(), delimiter, temporary) &&
                     write_and_flush(fd->get(), added, temporary) && ::rename(temporary.c_str(), path.c_str()) == 0;
    if (!committed) {
        ::unlink(temporary.c_str());
        // The journal itself was not touched, so the parse of the old bytes is still right and
        // goes back into the cache.
        return refuse(fail("could not commit batch deletion"));
    }
    // The journal is now the new file; the old cache entry no longer applies.
    auto identity = identity_of(fd->get());
    // The rename has already happened, so a failure here reports an error although the new file is
    // in place. Nothing is cached, and the next call reads the file itself.
    if (auto synced = sync_directory(path.parent_path()); !synced) return synced;

    // The three vectors run in parallel: the loop above either added a line and a slot for an
    // event or left the function.
    for (std::size_t i = 0; i < events.size(); ++i) journal.add(events[i], added_lines[i], slots[i]);
    journal.intact_length = start + added.size();
    journal.missing_newline = false;
    loaded.identity = identity;
    keep_in_cache(state, path, loaded);
    return {};
}

// The preview of one journal file of the scope directory.
Result<PreviewEntry> preview_of(const ChatJournal::State& state, const std::filesystem::path& path) {
    auto bytes = TRY(checked_bytes(path));
    if (bytes.bytes.empty()) return PreviewEntry();
    std::string_view text = bytes.bytes;
    auto first_newline = text.find('\n');
    std::string_view first_line = text.substr(0, first_newline);
    // The file name holds only a hash, so the conversation id has to come from the first event.
    auto first = read_event_line(first_line);
    if (!first) {
        // A first write that was torn: the conversation has nothing to show yet.
        if (first_newline == std::string_view::npos && ends_inside_json(first_line)) return PreviewEntry();
        return fail("corrupt conversation journal; history was preserved");
    }
    // The id found inside must hash back to the file name, otherwise the preview would be listed
    // under a conversation this file does not belong to.
    if (path.filename().string() != conversation_hash(first->thread_id) + ".jsonl") {
        return fail("journal filename does not match its conversation");
    }

    std::optional<Journal> parsed_journal;
    // Only looked at, so a cached journal stays where it is. A parse made here serves this one
    // preview and is not stored.
    const Journal* journal = bytes.identity ? state.replays.peek(path.string(), *bytes.identity) : nullptr;
    if (!journal) {
        auto fresh = TRY(parse_journal(text, first->thread_id));
        parsed_journal = std::move(fresh);
        journal = &*parsed_journal;
    }
    BytesSource lines(text);
    auto ordered = journal->ordered_lines();
    // Walks back from the last message and stops at the first that is not deleted, so earlier
    // lines need not be read.
    for (auto it = ordered.rbegin(); it != ordered.rend(); ++it) {
        auto stored = TRY(read_stored_event(lines, *it));
        const LocalChatMessage& message = stored.message;
        if (message.deleted == true) continue;
        return PreviewEntry(
            std::make_pair(first->thread_id, ConversationPreview{preview_text(message), message.created_at}));
    }
    // All messages are deleted: the conversation has no preview, which is a valid result and not
    // an error.
    return PreviewEntry();
}

Result<std::map<std::string, ConversationPreview>> previews_at(ChatJournal& chat_journal, const ChatScope& scope) {
    auto locked = TRY(lock_journal(chat_journal));
    ChatJournal::State& state = *locked.guard;
    auto dir = TRY(inspect_scope_directory(locked.app_data, scope, false));
    std::map<std::string, ConversationPreview> previews;
    if (!dir) return previews;

    std::error_code error;
    std::filesystem::directory_iterator entries(*dir, error);
    if (error) return fail("could not list local conversations");
    std::vector<std::filesystem::path> journals;
    // Collected during the listing and removed after it, so the directory is not changed while the
    // iterator walks it.
    std::vector<std::filesystem::path> abandoned;
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        if (error) return fail("could not inspect local conversation");
        // Fragments and temporary files sit beside the journals with other extensions.
        if (entries->path().extension() == ".jsonl") journals.push_back(entries->path());
        if (abandoned_deletion_copy(entries->path())) abandoned.push_back(entries->path());
    }
    // A failed increment can leave the iterator at its end, which stops the loop before the check
    // inside it runs.
    if (error) return fail("could not inspect local conversation");
    // A listing, which every workspace refresh makes, also clears away the
    // copies of deletions that died with their process.
    for (const auto& path : abandoned) ::unlink(path.c_str());

    for (const auto& path : journals) {
        auto identity = TRY(inspect_journal(path));
        if (!identity) continue;  // removed since the listing: nothing to show
        const PreviewEntry* entry = state.previews.find(path.string(), *identity);
        PreviewEntry computed;
        if (!entry) {
            // One journal that cannot be read fails the whole listing, not just its own entry.
            auto preview = TRY(preview_of(state, path));
            computed = std::move(preview);
            // Stored under the identity taken before the file was read, so a change in between
            // shows up as a different identity next time. Empty previews are stored too, which
            // spares reading a conversation with nothing to show on each listing.
            state.previews.store(path.string(), *identity, computed);
            entry = &computed;
        }
        if (*entry) previews.insert_or_assign((*entry)->first, (*entry)->second);
    }
    return previews;
}

template <class T>
Result<T> with_prefix(Result<T> outcome) {
    // Applied once, at the public functions; the internal ones pass bare reasons, so the prefix
    // does not appear twice.
    if (!outcome) return std::unexpected(storage_error(outcome.error()));
    return outcome;
}

}  // namespace

Result<std::vector<LocalChatMessage>> chat_history_read(ChatJournal& journal, const ChatScope& scope,
                                                        std::string_view conversation_id) {
    return with_prefix(read_messages(journal, scope, conversation_id,
                                     [](const Journal& stored, LineSource& lines) { return stored.messages(lines); }));
}

// `item` runs with the journal's lock held and must not call back into the journal. Texts handed
// over before a failure are not withdrawn, so the caller has to check the result even after
// receiving some.
Result<void> chat_history_write_texts(ChatJournal& journal, const ChatScope& scope, std::string_view conversation_id,
                                      const std::function<void(std::string&&)>& item) {
    return with_prefix(read_messages(journal, scope, conversation_id, [&](const Journal& stored, LineSource& lines) {
        return stored.write_message_texts(lines, item);
    }));
}

Result<std::optional<LocalChatMessage>> chat_history_message(ChatJournal& journal, const ChatScope& scope,
                                                             std::string_view conversation_id,
                                                             std::string_view message_id) {
    return with_prefix(find_at(journal, scope, conversation_id, message_id));
}

Result<void> chat_history_append(ChatJournal& journal, const ChatScope& scope, const ChatJournalEvent& event) {
    // A single append is a batch of one and passes through the same checks, skipping and repair.
    return with_prefix(append_at(journal, scope, {event}));
}

Result<void> chat_history_append_batch(ChatJournal& journal, const ChatScope& scope,
                                       const std::vector<ChatJournalEvent>& events) {
    return with_prefix(append_at(journal, scope, events));
}

Result<void> chat_history_delete_batch(ChatJournal& journal, const ChatScope& scope,
                                       const std::vector<ChatJournalEvent>& events) {
    return with_prefix(delete_batch_at(journal, scope, events));
}

Result<std::map<std::string, ConversationPreview>> chat_history_previews(ChatJournal& journal, const ChatScope& scope) {
    return with_prefix(previews_at(journal, scope));
}

}  // namespace brivet::chat_history
