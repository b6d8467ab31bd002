#pragma once

// The bridge's page side as the window host keeps it: the outbox that carries
// events, channel messages and large answers to the page in order, the
// page's channels, and the responder that answers one call.

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "host/main_thread.hpp"
#include "host/page_messages.hpp"
#include "ipc/channel.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"

namespace brivet::host {

// Messages for the page (events and channel messages), delivered in the order
// they were queued, batched into one script per main-loop turn. Each carries
// the page load it belongs to, so nothing reaches a later page.
//
// A script costs the window's thread time in proportion to its size (it is
// copied and converted twice on the way to the page), so one turn carries
// about half a megabyte: a large entry is cut into pieces the page joins again
// (entry_pieces), and what does not fit waits for a later turn.
class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    struct Item {
        std::uint64_t page;
        std::string entry;  // ["e","name",payload], ["c",id,payload], ["a",id,answer] or a piece of one
    };

    static constexpr std::size_t piece_bytes = 256 * 1024;
    static constexpr std::size_t script_budget = 512 * 1024;

    std::uint64_t current_page() const { return page_.load(); }

    // Main thread, when a new page commits in "main".
    void next_page() {
        std::lock_guard lock(mutex_);
        page_.fetch_add(1);
    }

    void attach(WebKitWebView* view) { view_ = view; }
    void detach() {
        std::lock_guard lock(mutex_);
        view_ = nullptr;
        closed_ = true;
    }

    Result<void> post(std::uint64_t page, std::string entry) {
        // Cut on the posting thread, which for a large answer is the runtime's.
        std::vector<std::string> pieces;
        if (entry.size() > piece_bytes) pieces = entry_pieces(entry, piece_bytes);
        bool schedule = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || page != page_.load()) return fail("The page that opened this channel is gone.");
            if (pieces.empty()) {
                items_.push_back({page, std::move(entry)});
            } else {
                for (auto& piece : pieces) items_.push_back({page, std::move(piece)});
            }
            schedule = !flush_scheduled_;
            flush_scheduled_ = true;
        }
        if (schedule) {
            run_task_on_main([self = shared_from_this()] { self->flush(); });
        }
        return {};
    }

    void post_event(std::string_view event, const Json& payload) {
        std::string entry = "[\"e\"," + json::quote(event) + "," + json::write(payload) + "]";
        (void)post(current_page(), std::move(entry));
    }

private:
    void flush() {
        std::vector<Item> items;
        WebKitWebView* view;
        bool more = false;
        {
            std::lock_guard lock(mutex_);
            // The items of one budget, at least one, in order.
            std::size_t bytes = 0;
            std::size_t taken = 0;
            while (taken < items_.size() && (taken == 0 || bytes + items_[taken].entry.size() <= script_budget)) {
                bytes += items_[taken].entry.size();
                ++taken;
            }
            items.assign(std::make_move_iterator(items_.begin()), std::make_move_iterator(items_.begin() + taken));
            items_.erase(items_.begin(), items_.begin() + taken);
            more = !items_.empty();
            flush_scheduled_ = more;
            view = view_;
        }
        // The rest goes in a later turn, after whatever else waits for the thread.
        if (more) run_task_on_main_later([self = shared_from_this()] { self->flush(); });
        if (!view) return;
        // Exactly this shape, a global's method called with one literal, is
        // read by JavaScriptCore's JSON reader instead of being compiled as
        // code: several times faster for large values.
        std::size_t length = 0;
        for (const auto& item : items) length += item.entry.size() + 1;
        std::string script;
        script.reserve(length + 32);
        script += "__brivetHost.deliver([";
        bool first = true;
        for (auto& item : items) {
            if (item.page != page_.load()) continue;
            if (!first) script += ',';
            first = false;
            script += item.entry;
        }
        if (first) return;
        script += "])";
        webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }

    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> page_{0};
    std::deque<Item> items_;
    bool flush_scheduled_ = false;
    bool closed_ = false;
    WebKitWebView* view_ = nullptr;
};

class PageChannel final : public Channel {
public:
    PageChannel(std::shared_ptr<Outbox> outbox, std::uint64_t page, std::string id)
        : outbox_(std::move(outbox)), page_(page), entry_prefix_("[\"c\"," + json::quote(id) + ",") {}

    Result<void> send(const Json& message) override {
        return outbox_->post(page_, entry_prefix_ + json::write(message) + "]");
    }

private:
    std::shared_ptr<Outbox> outbox_;
    std::uint64_t page_;
    std::string entry_prefix_;
};

class PageChannels final : public ChannelSource {
public:
    PageChannels(std::shared_ptr<Outbox> outbox, std::uint64_t page) : outbox_(std::move(outbox)), page_(page) {}
    std::shared_ptr<Channel> open(std::string id) const override {
        return std::make_shared<PageChannel>(outbox_, page_, std::move(id));
    }

private:
    std::shared_ptr<Outbox> outbox_;
    std::uint64_t page_;
};

// Holds the page's pending promise; answers it once, on the main thread.
class PageResponder final : public Responder {
public:
    PageResponder(WebKitScriptMessageReply* reply, JSCContext* context, std::shared_ptr<Outbox> outbox,
                  std::uint64_t page, std::uint64_t call_id)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))),
          outbox_(std::move(outbox)),
          page_(page),
          call_id_(call_id) {}
    ~PageResponder() override {
        if (!answered_) answer(fail("Brivet could not finish this request because of an internal error."));
    }

    void answer(Result<Json> outcome) override {
        if (answered_) return;
        answered_ = true;
        PageAnswer written(call_id_, outcome);
        // A large answer goes ahead through the outbox, in order with the
        // call's channel messages; the reply then only closes WebKit's side.
        std::optional<std::string> text;
        if (written.travels_in_script()) {
            (void)outbox_->post(page_, written.take_entry());
        } else {
            text = written.reply_text();
        }
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        run_task_on_main([reply, context, text = std::move(text)] {
            JSCValue* value = text ? jsc_value_new_string(context, text->c_str()) : jsc_value_new_null(context);
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::shared_ptr<Outbox> outbox_;
    std::uint64_t page_;
    std::uint64_t call_id_;
    bool answered_ = false;
};

// Main thread: answers a message that is not a call of this window's own page.
void refuse(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace brivet::host
