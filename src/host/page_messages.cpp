/*
 * Turns the page's call texts into PageCall values, and answers and messages into the texts that
 * the outbox runs in the page. An answer is written as one entry, and a list that outgrows a piece
 * becomes ready-made delivery scripts instead; ListAnswerStream does the same cutting while the
 * items are still being produced. Anything else too long, or unfit for a script literal, is cut
 * into quoted text by entry_pieces. At the end take_delivery_script joins waiting entries into the
 * next script, or passes a ready-made one on whole.
 */
#include "host/page_messages.hpp"

#include <algorithm>
#include <string>

#include "common/json_reader.hpp"
#include "common/json_writer.hpp"

namespace brivet::host {
namespace {

// Searches keys at every depth, objects inside arrays included. A string value equal to the name
// does not count.
bool names_member(const Json& value, std::string_view name) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.get_ref<const Json::object_t&>()) {
            if (key == name || names_member(member, name)) return true;
        }
    } else if (value.is_array()) {
        for (const auto& item : value.get_ref<const Json::array_t&>()) {
            if (names_member(item, name)) return true;
        }
    }
    return false;
}

// The same for an item written as compact JSON, looked for as text: there a
// member's name is the only string a colon follows, and a quotation mark
// inside a string is escaped.
bool names_proto_member(std::string_view written) { return written.find("\"__proto__\":") != std::string_view::npos; }

}  // namespace

std::optional<PageCall> read_page_call(std::string_view text, std::string_view token) {
    auto parsed = json::parse_strict(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    auto held = parsed->find("token");
    auto name = parsed->find("cmd");
    auto id = parsed->find("id");
    // The id must be an unsigned integer: a negative or fractional one makes the whole text no
    // call, as a wrong token does.
    if (held == parsed->end() || !held->is_string() || held->get_ref<const std::string&>() != token ||
        name == parsed->end() || !name->is_string() || id == parsed->end() || !id->is_number_unsigned()) {
        return std::nullopt;
    }
    PageCall call;
    call.name = std::move(name->get_ref<std::string&>());
    call.id = id->get<std::uint64_t>();
    // The presence of "bytes" decides, whatever its value. A call without "bytes" and "args" gets
    // an empty object, so that empty arguments stay reserved for raw bytes.
    if (!parsed->contains("bytes")) {
        auto args = parsed->find("args");
        call.arguments = args != parsed->end() ? std::move(*args) : Json::object();
    }
    return call;
}

PageAnswer::PageAnswer(std::uint64_t call_id, const Result<Json>& outcome, std::size_t piece_bytes)
    : call_id_(call_id), piece_bytes_(piece_bytes) {
    entry_ = "[\"a\"," + std::to_string(call_id) + ",";
    answer_start_ = entry_.size();
    // A failure is fit for a script, since its sentence is written as a quoted string and not as
    // an object's member.
    script_safe_ = !(outcome && names_member(*outcome, "__proto__"));
    if (outcome && outcome->is_array() && script_safe_) {
        const auto& items = outcome->get_ref<const Json::array_t&>();
        // When write_list returns false, entry_ still holds just the head written above, so the
        // code below can go on and write the value whole.
        if (write_list(items.size(), [&](std::string& out, std::size_t i) { json::append(out, items[i]); })) {
            // The size compared is that of the {"ok":...} part: the entry without its head and the
            // final bracket. scripts_ is checked first because entry_ is empty once the list
            // became scripts.
            in_script_ = !scripts_.empty() || entry_.size() - answer_start_ - 1 > reply_limit;
            return;
        }
    }
    if (outcome) {
        entry_ += "{\"ok\":true,\"value\":";
        json::append(entry_, *outcome);
    } else {
        entry_ += "{\"ok\":false,\"error\":" + json::quote(outcome.error().sentence);
    }
    entry_ += "}]";
    in_script_ = script_safe_ && entry_.size() - answer_start_ - 1 > reply_limit;
}

PageAnswer::PageAnswer(std::uint64_t call_id, const JsonTexts& list, std::size_t piece_bytes)
    : call_id_(call_id), piece_bytes_(piece_bytes) {
    entry_ = "[\"a\"," + std::to_string(call_id) + ",";
    answer_start_ = entry_.size();
    script_safe_ = std::none_of(list.items.begin(), list.items.end(),
                                [](const std::string& item) { return names_proto_member(item); });
    const auto& items = list.items;
    // The items are already JSON text and are joined as they are. A list naming "__proto__" skips
    // write_list, which could turn it into script literals, and is written as one entry below.
    if (script_safe_ && write_list(items.size(), [&](std::string& out, std::size_t i) { out += items[i]; })) {
        in_script_ = !scripts_.empty() || entry_.size() - answer_start_ - 1 > reply_limit;
        return;
    }
    entry_ += "{\"ok\":true,\"value\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) entry_ += ',';
        entry_ += items[i];
    }
    entry_ += "]}]";
    in_script_ = script_safe_ && entry_.size() - answer_start_ - 1 > reply_limit;
}

// The list as the answer's entry when it fits a piece, otherwise as its
// scripts. False, with nothing written, when an item alone is longer than a
// piece: such an item would make one script as long as itself.
bool PageAnswer::write_list(std::size_t count, const ItemWriter& write_item) {
    constexpr std::string_view opening = "__brivetHost.deliver([";
    const std::string answer_head = entry_ + "{\"ok\":true,\"value\":[";
    const std::string more_head = std::string(opening) + "[\"v\"," + std::to_string(call_id_) + ",[";
    const std::string last_head = std::string(opening) + "[\"V\"," + std::to_string(call_id_) + ",[";
    constexpr std::string_view closing = "]]])";
    // The text starts as a plain entry, in the hope that the list fits. With call id 7 this head
    // is 27 bytes; at a piece size of 40, a first item of 8 bytes ends at 35, and a second with
    // its comma would end at 44, so it begins the next piece.
    std::string piece = answer_head;
    bool first_item = true;
    for (std::size_t index = 0; index < count; ++index) {
        std::size_t start = piece.size();
        if (!first_item) piece += ',';
        write_item(piece, index);
        std::size_t item_end = piece.size();
        // Scripts cut so far are dropped too, so the caller starts over from an unchanged entry_.
        if (item_end - start > piece_bytes_) {
            scripts_.clear();
            return false;
        }
        if (item_end > piece_bytes_ && !first_item) {
            // The item begins the next piece; this one is a script of the items before it.
            std::string next;
            next.reserve(last_head.size() + 2 * piece_bytes_ + closing.size());
            // The item was already written behind the current piece, so it is copied over without
            // its comma, and the resize then removes both from the old piece.
            next.append(more_head).append(piece, start + 1, item_end - start - 1);
            piece.resize(start);
            // Only the first piece still has the entry's head; later ones began with more_head.
            if (scripts_.empty()) piece.replace(0, answer_head.size(), more_head);
            piece += closing;
            scripts_.push_back(std::move(piece));
            piece = std::move(next);
        }
        first_item = false;
    }
    if (scripts_.empty()) {
        entry_ = std::move(piece) + "]}]";
        return true;
    }
    // Both heads have the same length and differ in one letter: "V" tells the page that the list
    // is complete.
    piece.replace(0, more_head.size(), last_head);
    piece += closing;
    scripts_.push_back(std::move(piece));
    entry_.clear();
    return true;
}

// Moves the texts out, so it can be used once per answer.
AnswerPieces PageAnswer::take_pieces() {
    AnswerPieces pieces;
    if (!scripts_.empty()) {
        pieces.texts = std::move(scripts_);
        pieces.scripts = true;
    } else if (script_safe_ && entry_.size() <= piece_bytes_) {
        pieces.texts.push_back(std::move(entry_));
    } else {
        // A short entry comes here as well if it names "__proto__": quoted as text, it is not read
        // as part of the script's literal.
        pieces.texts = entry_pieces(entry_, piece_bytes_);
        entry_.clear();
    }
    return pieces;
}

ListAnswerStream::ListAnswerStream(std::uint64_t call_id, Post post, std::size_t piece_bytes)
    : call_id_(call_id), post_(std::move(post)), piece_bytes_(piece_bytes) {}

void ListAnswerStream::add(std::string&& item) {
    if (started_) {
        cut(std::move(item));
        return;
    }
    // The extra byte stands for the comma. With a piece size of 10 and items of 4 bytes, the count
    // goes 5, 10, 15: the third item starts the stream, and cut() then sends the first two
    // together and keeps the third.
    held_bytes_ += item.size() + 1;
    held_.items.push_back(std::move(item));
    if (held_bytes_ <= piece_bytes_) return;
    started_ = true;
    auto items = std::move(held_.items);
    held_.items.clear();
    for (auto& held : items) cut(std::move(held));
}

void ListAnswerStream::cut(std::string&& item) {
    if (item.size() > piece_bytes_ || names_proto_member(item)) {
        // What was gathered before goes first, or the long item would overtake it.
        if (!piece_.empty()) send_piece(false);
        std::string entry = "[\"v\"," + std::to_string(call_id_) + ",[" + item + "]]";
        send({entry_pieces(entry, piece_bytes_), false});
        return;
    }
    // The script's head and closing are not counted, so a script may be slightly longer than
    // piece_bytes_.
    if (!piece_.empty() && piece_.size() + 1 + item.size() > piece_bytes_) send_piece(false);
    if (!piece_.empty()) piece_ += ',';
    piece_ += item;
}

// The last piece may be empty, when the item before it went alone; it is still sent, because "V"
// is what completes the answer.
void ListAnswerStream::send_piece(bool last) {
    std::string script = std::string("__brivetHost.deliver([[\"") + (last ? "V" : "v") + "\"," +
                         std::to_string(call_id_) + ",[" + piece_ + "]]])";
    piece_.clear();
    send({{std::move(script)}, true});
}

void ListAnswerStream::send(AnswerPieces pieces) {
    // False for the first post, which waits its turn behind the script in the page; later posts
    // may follow without waiting.
    post_(std::move(pieces), sent_any_);
    sent_any_ = true;
}

void ListAnswerStream::finish(const Result<void>& outcome) {
    if (outcome) {
        send_piece(true);
        return;
    }
    // Items not yet sent are dropped, as the failure replaces the list.
    piece_.clear();
    PageAnswer failure(call_id_, Result<Json>(std::unexpected(outcome.error())));
    send({{failure.take_entry()}, false});
}

std::optional<std::string> take_delivery_script(std::deque<PendingEntry>& queue, std::uint64_t page,
                                                std::size_t max_bytes) {
    // Exactly this shape, a global's method called with one literal, is read
    // by JavaScriptCore's JSON reader instead of being compiled as code:
    // several times faster for large values.
    static constexpr std::string_view opening = "__brivetHost.deliver([";
    std::string script(opening);
    bool empty = true;
    while (!queue.empty()) {
        PendingEntry& next = queue.front();
        if (next.page != page) {
            queue.pop_front();
            continue;
        }
        if (next.script) {
            // Entries gathered before a whole script go first; the script stays at the front for
            // the next call.
            if (!empty) break;
            std::string whole = std::move(next.entry);
            queue.pop_front();
            return whole;
        }
        // The 3 bytes are the comma and the closing "])". The opening has 22 bytes, so with
        // max_bytes 100 and a first entry of 40, a second of 35 just fits and one of 36 waits.
        if (!empty && script.size() + next.entry.size() + 3 > max_bytes) break;
        if (!empty) script += ',';
        script += next.entry;
        empty = false;
        queue.pop_front();
    }
    if (empty) return std::nullopt;
    script += "])";
    return script;
}

// Cuts the answer out of its entry: ["a",7,{"ok":true,"value":1}] gives {"ok":true,"value":1}. It
// needs entry_ still in place, so call it before take_entry() or take_pieces(), and not for a list
// that became scripts.
std::string PageAnswer::reply_text() const { return entry_.substr(answer_start_, entry_.size() - answer_start_ - 1); }

// piece_bytes must be above zero, or the loop would not advance. The limit applies before quoting,
// so escapes can make a piece longer. An empty entry gives no pieces.
std::vector<std::string> entry_pieces(std::string_view entry, std::size_t piece_bytes) {
    std::vector<std::string> pieces;
    while (!entry.empty()) {
        std::size_t cut = std::min(piece_bytes, entry.size());
        // Back over continuation bytes, so no character is split between pieces.
        while (cut < entry.size() && cut > 0 && (static_cast<unsigned char>(entry[cut]) & 0xC0) == 0x80) --cut;
        // Backing up reached the start, as when a piece is smaller than one character: cutting at
        // the full size keeps the loop moving.
        if (cut == 0) cut = std::min(piece_bytes, entry.size());
        bool last = cut == entry.size();
        pieces.push_back(std::string(last ? "[\"P\",0," : "[\"p\",0,") + json::quote(entry.substr(0, cut)) + "]");
        entry.remove_prefix(cut);
    }
    return pieces;
}

}  // namespace brivet::host
