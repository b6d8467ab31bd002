#pragma once

// A channel of the page for command tests: records the chat relay's messages
// in order (chunk data as the bytes it stands for), checks each one's exact
// shape as it arrives, and can be told to refuse messages as a closed page would.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/json.hpp"
#include "ipc/channel.hpp"
#include "ipc/command_table.hpp"

namespace brivet::testing {

class RecordingChannel : public Channel {
public:
    struct Message {
        std::string type;
        long status = 0;    // "headers"
        std::string bytes;  // "chunk"
    };

    Result<void> send(const Json& message) override {
        std::lock_guard lock(mutex_);
        if (refuse && refuse(message)) return fail("The page is gone.");
        Message recorded;
        if (!message.is_object() || message.empty() || message.begin().key() != "type" ||
            !message.begin()->is_string()) {
            ++malformed_;
            return {};
        }
        recorded.type = message["type"].get<std::string>();
        if (recorded.type == "headers" && message.size() == 2 && message.contains("status") &&
            message["status"].is_number_unsigned()) {
            recorded.status = message["status"].get<long>();
        } else if (recorded.type == "chunk" && message.size() == 2 && message.contains("data") &&
                   message["data"].is_array() && !message["data"].empty() && message["data"].size() <= 32768) {
            for (const Json& byte : message["data"]) {
                if (!byte.is_number_unsigned() || byte.get<unsigned>() > 255) ++malformed_;
                recorded.bytes += static_cast<char>(byte.get<unsigned>());
            }
            largest_chunk_ = std::max(largest_chunk_, recorded.bytes.size());
        } else if (recorded.type != "done" || message.size() != 1) {
            ++malformed_;
        }
        bytes_ += recorded.bytes.size();
        messages_.push_back(std::move(recorded));
        changed_.notify_all();
        return {};
    }

    std::vector<Message> messages() const {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    std::size_t count() const {
        std::lock_guard lock(mutex_);
        return messages_.size();
    }
    // The chunks' bytes, concatenated.
    std::string body() const {
        std::lock_guard lock(mutex_);
        std::string body;
        for (const auto& message : messages_) body += message.bytes;
        return body;
    }
    std::size_t chunk_bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    std::size_t largest_chunk() const {
        std::lock_guard lock(mutex_);
        return largest_chunk_;
    }
    int malformed() const {
        std::lock_guard lock(mutex_);
        return malformed_;
    }
    // "headers", "chunk" x N, "done" written as "H C... D" is easier to read in a failure.
    std::string grammar() const {
        std::lock_guard lock(mutex_);
        std::string shape;
        for (const auto& message : messages_) {
            if (message.type != "chunk" || shape.empty() || shape.back() != '*') {
                shape += message.type == "headers" ? "H" : message.type == "done" ? "D" : "C*";
            }
        }
        return shape;
    }
    bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
    }

    // Set before the channel is used: true refuses the message.
    std::function<bool(const Json&)> refuse;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Message> messages_;
    std::size_t bytes_ = 0;
    std::size_t largest_chunk_ = 0;
    int malformed_ = 0;
};

// Every channel the page passes is the one given.
class SingleChannelPage : public ChannelSource {
public:
    explicit SingleChannelPage(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    std::shared_ptr<Channel> open(std::string) const override { return channel_; }

private:
    std::shared_ptr<Channel> channel_;
};

}  // namespace brivet::testing
