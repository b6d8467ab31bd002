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
#include <thread>
#include <vector>

#include "common/json.hpp"
#include "common/json_writer.hpp"
#include "host/delivery_queue.hpp"
#include "host/main_thread.hpp"
#include "host/page_messages.hpp"
#include "ipc/channel.hpp"
#include "ipc/command_table.hpp"
#include "ipc/dispatcher.hpp"

namespace brivet::host {

// Messages for the page (events, channel messages and large answers),
// delivered in the order they were queued, in scripts of bounded size. Each
// carries the page load it belongs to, so nothing reaches a later page.
//
// One delivery script is in the page at a time, and a small one
// waits for the window's next frame once one went in this frame
// (DeliveryQueue): between two the page draws and takes input, and what
// arrives meanwhile (a fast reply's chunks, a coding agent's lines) goes
// together in the next one, so a stream never becomes a script after every
// round trip that the page works through without drawing. A large entry
// goes in pieces of delivery_piece_bytes (PageAnswer::take_pieces,
// entry_pieces), so no one script holds the window's thread for long; the
// pieces of an answer follow each other without waiting for the page to
// report each one read.
class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    // A frame that has not come by then is not waited for any longer: a
    // window the desktop stopped drawing still gets its messages.
    static constexpr guint frame_wait_ms = 100;

    std::uint64_t current_page() const { return page_.load(); }

    // Main thread, when a new page commits in "main".
    void next_page() {
        std::lock_guard lock(mutex_);
        queue_.page_changed(page_.fetch_add(1) + 1);
    }

    void attach(WebKitWebView* view) { view_ = view; }
    void detach() {
        std::lock_guard lock(mutex_);
        view_ = nullptr;
        closed_ = true;
    }

    Result<void> post(std::uint64_t page, std::string entry) {
        std::vector<std::string> pieces;
        if (entry.size() > delivery_piece_bytes) {
            pieces = entry_pieces(entry, delivery_piece_bytes);
        } else {
            pieces.push_back(std::move(entry));
        }
        return push(page, std::move(pieces), false, false);
    }

    // An answer goes without waiting for the window's next frame. Its text is
    // cut on the posting thread, which for a large answer is the runtime's.
    Result<void> post_answer(std::uint64_t page, PageAnswer& answer) {
        auto pieces = answer.take_pieces();
        return push(page, std::move(pieces.texts), true, pieces.scripts);
    }

    // More of an answer whose list goes as it is written (ListAnswerStream).
    Result<void> post_answer_pieces(std::uint64_t page, AnswerPieces pieces, bool follows) {
        return push(page, std::move(pieces.texts), true, pieces.scripts, follows);
    }

    // Queues the answer behind what is waiting for the page, or does nothing
    // (and says so) when nothing waits: what travels apart from the outbox
    // must not overtake the messages queued before it.
    bool answer_if_waiting(std::uint64_t page, PageAnswer& answer) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || page != page_.load() || !queue_.busy()) return false;
            wake = queue_.push({page, answer.take_entry(), true});
        }
        if (wake) run_task_on_main([self = shared_from_this()] { self->flush(); });
        return true;
    }

    void post_event(std::string_view event, const Json& payload) {
        std::string entry = "[\"e\"," + json::quote(event) + "," + json::write(payload) + "]";
        (void)post(current_page(), std::move(entry));
    }

private:
    Result<void> push(std::uint64_t page, std::vector<std::string> texts, bool answer, bool scripts,
                      bool follows = false) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || page != page_.load()) return fail("The page that opened this channel is gone.");
            for (std::size_t i = 0; i < texts.size(); ++i) {
                wake = queue_.push({page, std::move(texts[i]), answer, scripts, answer && (i > 0 || follows)}) || wake;
            }
        }
        if (wake) run_task_on_main([self = shared_from_this()] { self->flush(); });
        return {};
    }

    // Main thread: hands the page its next script; when the next may go too
    // (the pieces of an answer), it goes in a later turn, after what else
    // waits for the window's thread.
    void flush() {
        WebKitWebView* view = view_;
        if (!view) return;
        std::optional<std::int64_t> frame;
        GdkFrameClock* clock =
            gtk_widget_get_mapped(GTK_WIDGET(view)) ? gtk_widget_get_frame_clock(GTK_WIDGET(view)) : nullptr;
        if (clock) frame = gdk_frame_clock_get_frame_counter(clock);
        DeliveryQueue::Step step;
        std::uint64_t page = 0;
        {
            std::lock_guard lock(mutex_);
            if (!view_) return;
            page = page_.load();
            step = queue_.take(page, frame);
        }
        if (step.wait_for_frame) {
            wait_for_frame(view);
        } else if (step.script) {
            webkit_web_view_evaluate_javascript(view, step.script->data(), static_cast<gssize>(step.script->size()),
                                                nullptr, nullptr, nullptr, &Outbox::delivered,
                                                new Delivery{weak_from_this(), page});
        }
        if (step.take_again) {
            run_task_on_main_later([weak = weak_from_this()] {
                if (auto self = weak.lock()) self->flush();
            });
        }
    }

    // Main thread: flushes in the window's next frame, or after frame_wait_ms
    // if no frame comes; whichever is first delivers, the other finds the
    // script in flight and does nothing.
    void wait_for_frame(WebKitWebView* view) {
        auto destroy = [](gpointer data) { delete static_cast<std::weak_ptr<Outbox>*>(data); };
        gtk_widget_add_tick_callback(
            GTK_WIDGET(view),
            [](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                if (auto self = static_cast<std::weak_ptr<Outbox>*>(data)->lock()) self->flush();
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<Outbox>(weak_from_this()), destroy);
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, frame_wait_ms,
            [](gpointer data) -> gboolean {
                if (auto self = static_cast<std::weak_ptr<Outbox>*>(data)->lock()) self->flush_if_still_waiting();
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<Outbox>(weak_from_this()), destroy);
    }

    void flush_if_still_waiting() {
        {
            std::lock_guard lock(mutex_);
            if (!queue_.waiting_for_frame()) return;
        }
        flush();
    }

    struct Delivery {
        std::weak_ptr<Outbox> outbox;
        std::uint64_t page;
    };

    // Main thread: the page has run a delivery script (or it failed, or the page went away).
    static void delivered(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(data));
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
            g_object_unref(value);
        }
        auto self = delivery->outbox.lock();
        if (!self) return;
        bool more = false;
        {
            std::lock_guard lock(self->mutex_);
            more = self->queue_.delivered(delivery->page);
        }
        if (more) self->flush();
    }

    mutable std::mutex mutex_;
    std::atomic<std::uint64_t> page_{0};
    DeliveryQueue queue_;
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

    Result<void> send_written(std::string text) override {
        std::string entry;
        entry.reserve(entry_prefix_.size() + text.size() + 1);
        entry.append(entry_prefix_).append(text).push_back(']');
        return outbox_->post(page_, std::move(entry));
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

// The reply to one message of the page. WebKit reads the page's messages
// with a script engine it drops after some seconds without them, and reads a
// reply value with the engine it holds at that moment: a value is made only
// while the window's handler of the message runs, with the message's own
// engine, and nothing of it is kept past that. An engine kept for a later
// answer outlived WebKit's use of it, its reply was read by the next engine,
// and its end, in the middle of the window's work, brought the application
// down. An answer ready later travels through the outbox.
class MessageReply {
public:
    // Main thread, in the handler. `context` is the message's engine, or
    // nothing when the call is read after the handler returned.
    MessageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(context), thread_(std::this_thread::get_id()) {}
    MessageReply(const MessageReply&) = delete;
    MessageReply& operator=(const MessageReply&) = delete;
    // Main thread, unless close() ran.
    ~MessageReply() { close(); }

    // Any thread: true on the main thread while the handler runs and the
    // reply is still open.
    bool in_handler() const { return std::this_thread::get_id() == thread_ && context_ && reply_; }

    // While in_handler(): answers with the text.
    void send(const std::string& text) {
        JSCValue* value = jsc_value_new_string(context_, text.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
        sent_ = true;
    }

    // Main thread: a message that is not a call of the page's bridge.
    void refuse();

    // Main thread, when the handler returns or the call it left open was
    // dispatched. An open reply is closed with null while the handler runs;
    // after it, WebKit closes it itself.
    void close() {
        if (!reply_) return;
        if (!sent_ && context_) {
            JSCValue* none = jsc_value_new_null(context_);
            webkit_script_message_reply_return_value(reply_, none);
            g_object_unref(none);
        }
        webkit_script_message_reply_unref(reply_);
        reply_ = nullptr;
        context_ = nullptr;
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;  // not ours: valid while the handler runs
    std::thread::id thread_;
    bool sent_ = false;
};

// Answers one call once, from any thread: as the reply while the window's
// handler of the call runs, otherwise through the outbox.
class PageResponder final : public Responder {
public:
    PageResponder(std::shared_ptr<MessageReply> reply, std::shared_ptr<Outbox> outbox, std::uint64_t page,
                  std::uint64_t call_id)
        : reply_(std::move(reply)), outbox_(std::move(outbox)), page_(page), call_id_(call_id) {}
    ~PageResponder() override {
        if (!answered_) answer(fail("Brivet could not finish this request because of an internal error."));
    }

    void answer(Result<CommandAnswer> outcome) override {
        if (answered_) return;
        answered_ = true;
        if (const JsonTextStream* stream = outcome ? std::get_if<JsonTextStream>(&*outcome) : nullptr) {
            answer_stream(*stream);
            return;
        }
        send(PageAnswer(call_id_, answer_value(std::move(outcome))));
    }

private:
    // The list's pieces go to the outbox while it is written; a list that
    // never outgrew a piece is answered whole, as any other.
    void answer_stream(const JsonTextStream& stream) {
        ListAnswerStream pieces(call_id_, [this](AnswerPieces ready, bool follows) {
            (void)outbox_->post_answer_pieces(page_, std::move(ready), follows);
        });
        auto written = write_stream(stream, [&](std::string&& item) { pieces.add(std::move(item)); });
        if (pieces.started()) {
            pieces.finish(written);
        } else if (written) {
            send(PageAnswer(call_id_, pieces.take_items()));
        } else {
            send(PageAnswer(call_id_, Result<Json>(std::unexpected(written.error()))));
        }
    }

    void send(PageAnswer written) {
        // A small answer ready while the handler runs is the reply, unless
        // messages queued before it still wait in the outbox. A large one
        // goes through the outbox, in order with the call's channel
        // messages; the reply then only closes WebKit's side.
        if (!written.travels_in_script() && reply_->in_handler()) {
            if (!written.may_travel_in_script() || !outbox_->answer_if_waiting(page_, written)) {
                reply_->send(written.reply_text());
            }
            return;
        }
        (void)outbox_->post_answer(page_, written);
    }

    std::shared_ptr<MessageReply> reply_;
    std::shared_ptr<Outbox> outbox_;
    std::uint64_t page_;
    std::uint64_t call_id_;
    bool answered_ = false;
};

// Main thread: answers a message that is not a call of this window's own page.
void refuse(WebKitScriptMessageReply* reply, JSCContext* context);

}  // namespace brivet::host
