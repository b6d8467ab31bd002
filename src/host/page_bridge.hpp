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
// round trip that the page works through without drawing. A large entry is
// cut into pieces the page joins again (entry_pieces), so no one script
// holds the window's thread for long.
class Outbox : public std::enable_shared_from_this<Outbox> {
public:
    static constexpr std::size_t piece_bytes = 256 * 1024;
    // A frame that has not come by then is not waited for any longer: a
    // window the desktop stopped drawing still gets its messages.
    static constexpr guint frame_wait_ms = 100;

    std::uint64_t current_page() const { return page_.load(); }

    // Main thread, when a new page commits in "main".
    void next_page() {
        std::lock_guard lock(mutex_);
        page_.fetch_add(1);
        queue_.page_changed();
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
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || page != page_.load()) return fail("The page that opened this channel is gone.");
            if (pieces.empty()) {
                wake = queue_.push({page, std::move(entry)});
            } else {
                for (auto& piece : pieces) wake = queue_.push({page, std::move(piece)}) || wake;
            }
        }
        if (wake) run_task_on_main([self = shared_from_this()] { self->flush(); });
        return {};
    }

    // Queues the entry behind what is waiting for the page, or does nothing
    // (and says so) when nothing waits: what travels apart from the outbox
    // must not overtake the messages queued before it.
    bool queue_if_waiting(std::uint64_t page, std::string& entry) {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || page != page_.load() || !queue_.busy()) return false;
            wake = queue_.push({page, std::move(entry)});
        }
        if (wake) run_task_on_main([self = shared_from_this()] { self->flush(); });
        return true;
    }

    void post_event(std::string_view event, const Json& payload) {
        std::string entry = "[\"e\"," + json::quote(event) + "," + json::write(payload) + "]";
        (void)post(current_page(), std::move(entry));
    }

private:
    // Main thread.
    void flush() {
        WebKitWebView* view = view_;
        if (!view) return;
        std::optional<std::int64_t> frame;
        GdkFrameClock* clock =
            gtk_widget_get_mapped(GTK_WIDGET(view)) ? gtk_widget_get_frame_clock(GTK_WIDGET(view)) : nullptr;
        if (clock) frame = gdk_frame_clock_get_frame_counter(clock);
        DeliveryQueue::Step step;
        {
            std::lock_guard lock(mutex_);
            if (!view_) return;
            step = queue_.take(page_.load(), frame);
        }
        if (step.wait_for_frame) {
            wait_for_frame(view);
        } else if (step.script) {
            webkit_web_view_evaluate_javascript(view, step.script->data(), static_cast<gssize>(step.script->size()),
                                                nullptr, nullptr, nullptr, &Outbox::delivered,
                                                new std::weak_ptr<Outbox>(weak_from_this()));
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

    // Main thread: the page has run a delivery script (or it failed, or the page went away).
    static void delivered(GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::weak_ptr<Outbox>> outbox(static_cast<std::weak_ptr<Outbox>*>(data));
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr)) {
            g_object_unref(value);
        }
        auto self = outbox->lock();
        if (!self) return;
        bool more = false;
        {
            std::lock_guard lock(self->mutex_);
            more = self->queue_.delivered();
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
        // So does a small one while channel messages still wait there.
        std::optional<std::string> text;
        if (written.travels_in_script()) {
            (void)outbox_->post(page_, written.take_entry());
        } else {
            text = written.reply_text();
            std::string entry = written.take_entry();
            if (written.may_travel_in_script() && outbox_->queue_if_waiting(page_, entry)) text.reset();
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
