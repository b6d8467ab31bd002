#include "openrouter_chat/upstream.hpp"

#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "featherless/records.hpp"
#include "model_setup/openrouter.hpp"
#include "openrouter_chat/stream_events.hpp"
#include "platform/http.hpp"

namespace brivet::openrouter_chat {
namespace {

using Clock = std::chrono::steady_clock;

// Raises a flag at a given moment unless dropped first. A stalled error body
// sends nothing, so no callback of the transfer would notice its time is up.
class Alarm {
public:
    Alarm(std::atomic<bool>& flag, Clock::time_point when)
        : thread_([this, &flag, when] {
              std::unique_lock lock(mutex_);
              if (!dropped_changed_.wait_until(lock, when, [this] { return dropped_; })) flag = true;
          }) {}
    ~Alarm() {
        {
            std::lock_guard lock(mutex_);
            dropped_ = true;
        }
        dropped_changed_.notify_all();
        thread_.join();
    }
    Alarm(const Alarm&) = delete;
    Alarm& operator=(const Alarm&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable dropped_changed_;
    bool dropped_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

// The answer's handlers, from its head to the end of its body.
class ResponseForwarder {
public:
    ResponseForwarder(const Upstream& upstream, Channel& events, std::atomic<bool>& stop)
        : upstream_(upstream), events_(events), stop_(stop) {}

    http::Flow on_head(const http::ResponseHead& head) {
        status_ = head.status;
        if (head.status >= 200 && head.status <= 299) {
            if (!is_event_stream(head.header("Content-Type"))) {
                return stop_with("OpenRouter did not return a streaming chat response. Try again.");
            }
            if (!events_.send(headers_event(static_cast<std::uint16_t>(head.status)))) {
                return stop_with("The chat view closed before the reply arrived.");
            }
            stage_ = Stage::Streaming;
            return http::Flow::Continue;
        }
        if (upstream_.provider.kind == HostedProvider::OpenRouter)
            return stop_with(model_setup::openrouter_status_error(status_));
        return start_error_body(head);
    }

    http::Flow on_data(std::string_view piece) {
        if (stage_ == Stage::ReadingError) {
            if (piece.size() > upstream_.limits.error_body_cap - error_body_.size() ||
                Clock::now() >= error_body_deadline_) {
                return stop_with(featherless::status_error(static_cast<std::uint16_t>(status_)));
            }
            error_body_.append(piece);
            return http::Flow::Continue;
        }
        received_ = piece.size() > std::numeric_limits<std::uint64_t>::max() - received_
                        ? std::numeric_limits<std::uint64_t>::max()
                        : received_ + piece.size();
        if (received_ > upstream_.limits.reply_cap) {
            return stop_with("OpenRouter's reply exceeded the size limit. Start a new chat to continue.");
        }
        bool delivered = for_each_slice(piece, max_chunk_bytes, [&](std::string_view slice) {
            if (!events_.send_written(chunk_message(slice))) return false;
            // Lets other relays and commands run while a large piece is forwarded.
            std::this_thread::yield();
            return true;
        });
        if (!delivered) return stop_with("The chat view closed while the reply was arriving.");
        return http::Flow::Continue;
    }

    Result<void> finish(const std::expected<void, http::Failure>& outcome) {
        alarm_.reset();
        if (sentence_) return fail(*sentence_);
        switch (stage_) {
            case Stage::Streaming:
                if (!outcome) {
                    return fail(outcome.error().kind == http::FailureKind::TimedOut
                                    ? "OpenRouter timed out while replying. Try again."
                                    : "OpenRouter's reply was interrupted. Try again.");
                }
                if (!events_.send(done_event())) return fail("The chat view closed before the reply finished.");
                return {};
            case Stage::ReadingError: {
                auto status = static_cast<std::uint16_t>(status_);
                if (!outcome) return fail(featherless::status_error(status));
                auto body = json::parse_strict(error_body_);
                return fail(body ? featherless::classified_error(status, *body) : featherless::status_error(status));
            }
            case Stage::Waiting: break;
        }
        if (outcome || outcome.error().kind != http::FailureKind::TimedOut) {
            return fail("Could not reach OpenRouter. Check your connection and try again.");
        }
        return fail("OpenRouter timed out. Try again.");
    }

private:
    enum class Stage { Waiting, Streaming, ReadingError };

    http::Flow stop_with(std::string sentence) {
        sentence_ = std::move(sentence);
        return http::Flow::Stop;
    }

    // Featherless explains a refusal in a small JSON body; one that is
    // declared too large is not read at all.
    http::Flow start_error_body(const http::ResponseHead& head) {
        auto status = static_cast<std::uint16_t>(head.status);
        if (head.content_length && *head.content_length > upstream_.limits.error_body_cap) {
            return stop_with(featherless::status_error(status));
        }
        stage_ = Stage::ReadingError;
        error_body_deadline_ = Clock::now() + upstream_.limits.error_body_time;
        alarm_.emplace(stop_, error_body_deadline_);
        return http::Flow::Continue;
    }

    const Upstream& upstream_;
    Channel& events_;
    std::atomic<bool>& stop_;
    Stage stage_ = Stage::Waiting;
    long status_ = 0;
    std::uint64_t received_ = 0;
    std::string error_body_;
    Clock::time_point error_body_deadline_;
    std::optional<Alarm> alarm_;
    std::optional<std::string> sentence_;  // decided by a handler
};

}  // namespace

std::string chat_completions_url(HostedProvider provider, const std::string& origin) {
    return origin +
           (provider.kind == HostedProvider::Featherless ? "/v1/chat/completions" : "/api/v1/chat/completions");
}

Result<void> stream_response(const Upstream& upstream, std::string body, Channel& events, std::atomic<bool>& stop) {
    credential_session::KeyRead key = fail("");
    try {
        key = upstream.read_key();
    } catch (...) {
        return fail("Credential access could not complete. Reconnect OpenRouter in Settings.");
    }
    const auto stored_key = TRY(std::move(key));
    if (!stored_key) return fail("Connect OpenRouter in Settings before sending a message.");
    // Ended while the key was being read: nothing has been sent, and nothing will be.
    if (stop) return fail("OpenRouter request cancelled.");

    auto client = http::Client::create({upstream.limits.connect, upstream.limits.total, upstream.limits.idle});
    if (!client) return fail("Could not initialize OpenRouter chat.");
    http::Request request;
    request.method = "POST";
    request.url = upstream.url;
    request.authorization = http::bearer(*stored_key);
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    request.body = std::move(body);

    ResponseForwarder forwarder(upstream, events, stop);
    http::StreamHandlers handlers;
    handlers.on_head = [&](const http::ResponseHead& head) { return forwarder.on_head(head); };
    handlers.on_data = [&](std::string_view piece) { return forwarder.on_data(piece); };
    handlers.abort = &stop;
    auto outcome = client->stream(request, handlers);
    return forwarder.finish(outcome);
}

}  // namespace brivet::openrouter_chat
