#pragma once

// The text of the bridge between the page and the window host. The page's
// bridge script posts each call as one JSON text {"token","cmd","args","id"}
// ({"token","cmd","bytes":true,"id"} for a raw-bytes payload). Each answer,
// {"ok":true,"value":...} or {"ok":false,"error":"..."}, goes back as the
// reply to the call's message when it is small and ready while the window
// still handles that message, and otherwise as the entry ["a",id,answer] of a
// script the window runs in the page, which WebKit carries and reads far more
// cheaply than a large reply value. A long answer goes in several scripts
// (PageAnswer::take_pieces). Free of GTK and WebKit, so it can be tested and
// measured on its own.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/result.hpp"
#include "ipc/command_answer.hpp"

namespace brivet::host {

struct PageCall {
    std::string name;
    std::optional<Json> arguments;  // nothing: the call carried raw bytes
    std::uint64_t id = 0;           // the page's number for the call, echoed with its answer
};

// Nothing unless the text is one call of the bridge script that holds `token`.
std::optional<PageCall> read_page_call(std::string_view text, std::string_view token);

// A long answer or message travels in pieces of about this much: WebKit hands
// the page a script of this size in a few milliseconds of the window's
// thread, and the page reads it in about as long.
inline constexpr std::size_t delivery_piece_bytes = 1024 * 1024;

// What the outbox queues for one answer (PageAnswer::take_pieces).
struct AnswerPieces {
    std::vector<std::string> texts;
    bool scripts = false;  // whole delivery scripts, not entries of one
};

// The text of one answer, written once for whichever way it travels.
class PageAnswer {
public:
    // Longer answers travel in a script.
    static constexpr std::size_t reply_limit = 64 * 1024;

    PageAnswer(std::uint64_t call_id, const Result<Json>& outcome, std::size_t piece_bytes = delivery_piece_bytes);
    // A successful answer whose list items the command wrote as JSON itself.
    PageAnswer(std::uint64_t call_id, const JsonTexts& list, std::size_t piece_bytes = delivery_piece_bytes);

    // Long, and free of members named "__proto__": a script's literal takes
    // such a member for the object's prototype, where JSON.parse keeps it.
    bool travels_in_script() const { return in_script_; }
    // Free of members named "__proto__": a short answer may go in a script too.
    bool may_travel_in_script() const { return script_safe_; }
    // {"ok":...}, unless the answer is a list longer than a piece.
    std::string reply_text() const;
    // ["a",id,{"ok":...}], for the page's deliver(), unless the answer is a
    // list longer than a piece.
    std::string take_entry() { return std::move(entry_); }

    // The answer as the outbox queues it. Short: its entry. A list longer
    // than a piece: delivery scripts of whole items, each of about a piece,
    // deliver([["v",id,[items]]]) and deliver([["V",id,[items]]]) for the last,
    // which answers the call with all of them; the page reads each as it
    // comes, at the speed of its JSON reader, and never the whole list in
    // one task. They are written as scripts from the start, so the window's
    // thread hands each on without copying it. Anything else long, or with
    // a member "__proto__", goes as pieces of its text (entry_pieces).
    AnswerPieces take_pieces();

private:
    // Appends the list's item `index`, without a separator, to the text.
    using ItemWriter = std::function<void(std::string&, std::size_t)>;
    bool write_list(std::size_t count, const ItemWriter& write_item);

    std::uint64_t call_id_;
    std::size_t piece_bytes_;
    std::string entry_;
    std::size_t answer_start_ = 0;
    std::vector<std::string> scripts_;  // a list longer than a piece
    bool in_script_ = false;
    bool script_safe_ = true;
};

// A list answer written item by item (JsonTextStream), cut into delivery
// scripts as the items come. Nothing goes while the items fit in one piece,
// so a short list is answered whole (take_items, then PageAnswer). Once they
// outgrow it, each piece goes as soon as the next item would not fit, as
// deliver([["v",id,[items]]]), and finish() sends the last,
// deliver([["V",id,[items]]]), or the failure ["a",id,{"ok":false,...}],
// which the page takes in place of the items before it. An item longer than
// a piece, or naming a member "__proto__", goes alone as the pieces of the
// text of ["v",id,[item]] (entry_pieces), as PageAnswer sends such a list.
class ListAnswerStream {
public:
    // Hands what is ready to the outbox: whole scripts or entries, and
    // whether the first of them may go while the one before is in the page.
    using Post = std::function<void(AnswerPieces pieces, bool follows)>;

    ListAnswerStream(std::uint64_t call_id, Post post, std::size_t piece_bytes = delivery_piece_bytes);

    void add(std::string&& item);
    // A piece went, or will: the answer then ends through finish().
    bool started() const { return started_; }
    // Before the start: every item, for the answer as a whole.
    JsonTexts take_items() { return std::move(held_); }
    // After the start: the last piece, or the list's failure.
    void finish(const Result<void>& outcome);

private:
    void cut(std::string&& item);
    void send_piece(bool last);
    void send(AnswerPieces pieces);

    std::uint64_t call_id_;
    Post post_;
    std::size_t piece_bytes_;
    JsonTexts held_;
    std::size_t held_bytes_ = 0;
    bool started_ = false;
    std::string piece_;  // the items of the piece being filled, with their commas
    bool sent_any_ = false;
};

// A large entry of a script for the page, cut into entries that each carry a
// piece of its text as a string: ["p",0,"piece"], and ["P",0,"piece"] for the
// last. The page joins the pieces and reads the entry when the last arrives,
// so the window's thread hands a large answer on a few megabytes at a time
// instead of holding itself for the whole. Cuts fall between characters.
std::vector<std::string> entry_pieces(std::string_view entry, std::size_t piece_bytes);
// Messages waiting for the page (events, channel messages, large answers),
// each marked with the page load it belongs to.
struct PendingEntry {
    std::uint64_t page;
    std::string entry;     // ["e","name",payload], ["c",id,payload] or ["a",id,answer]
    bool answer = false;   // (part of) an answer, which the page waits for
    bool script = false;   // not an entry but a whole delivery script, which goes alone
    bool follows = false;  // a piece of an answer after its first, which need not wait for the one before
};

// A delivery script carries about this much: the page reads and handles one
// script as one task, and a fast reply's chunks come in faster than that
// task would end if they all went at once.
inline constexpr std::size_t delivery_script_bytes = 256 * 1024;

// The next delivery script, __brivetHost.deliver([...]), taken from the
// front of the queue in order: entries of `page` up to `max_bytes` (always at
// least one, however long), or a whole script queued as one. Entries of other
// pages are dropped on the way. Nothing when no entry of the page is left.
std::optional<std::string> take_delivery_script(std::deque<PendingEntry>& queue, std::uint64_t page,
                                                std::size_t max_bytes = delivery_script_bytes);

}  // namespace brivet::host
