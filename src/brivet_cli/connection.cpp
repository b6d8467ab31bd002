#include "brivet_cli/connection.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <future>

#include "brivet_cli/cli_bridge.hpp"
#include "common/json.hpp"
#include "common/json_reader.hpp"
#include "common/json_writer.hpp"
#include "common/utf8.hpp"
#include "ipc/channel.hpp"

namespace brivet::brivet_cli {
namespace {

constexpr const char* unreadable = "Could not read CLI request.";
constexpr const char* bad_framing = "Invalid CLI request framing.";
constexpr const char* bad_json = "Invalid CLI request JSON.";
constexpr const char* still_starting = "Brivet is still starting.";
constexpr const char* window_unavailable = "The Brivet window is unavailable. Reopen it and retry.";
constexpr const char* unfinished = "Brivet did not finish the request. Retry with the same message IDs.";

using Clock = std::chrono::steady_clock;

// Waits until the connection is ready for `events` (or closed, or failed:
// the next read or send tells which); false once the deadline has passed.
bool wait_until_ready(int fd, short events, Clock::time_point deadline) {
    while (true) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{fd, events, 0};
        int found = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (found < 0 && errno == EINTR) continue;
        return found > 0;
    }
}

Result<void> set_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    for (int option : {SO_RCVTIMEO, SO_SNDTIMEO}) {
        if (::setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0) return fail(std::strerror(errno));
    }
    return {};
}

// Up to and including the first line feed, reading at most one byte more
// than a line may hold, so an overlong line shows as such. The whole line
// must arrive by the deadline: a client that trickles bytes cannot hold the
// connection longer than one that sends nothing.
Result<std::string> read_line(int fd, std::size_t max_line_bytes, Clock::time_point deadline) {
    const std::size_t cap = max_line_bytes + 1;
    std::string line;
    char buffer[64 * 1024];
    while (line.size() < cap) {
        if (!wait_until_ready(fd, POLLIN, deadline)) return fail(unreadable);
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, cap - line.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(unreadable);  // including the read time-out
        if (n == 0) break;
        std::size_t searched = line.size();
        line.append(buffer, static_cast<std::size_t>(n));
        if (auto end = line.find('\n', searched); end != std::string::npos) {
            line.resize(end + 1);  // nothing after the first line is used
            break;
        }
    }
    if (!utf8::is_valid(line)) return fail(unreadable);
    return line;
}

Result<Json> serve_connection(int fd, std::uint64_t number, CliBridge& bridge, const SocketLimits& limits) {
    TRY(set_timeouts(fd, limits.io_timeout));

    auto line = TRY(read_line(fd, limits.max_line_bytes, Clock::now() + limits.io_timeout));
    if (line.empty() || line.size() > limits.max_line_bytes || line.back() != '\n') return fail(bad_framing);
    auto request = json::parse_strict(line);
    if (!request) return fail(bad_json);

    auto listener = TRY(bridge.listener());
    if (!listener) return fail(still_starting);

    auto answer = TRY(bridge.expect(number));

    Json message = Json::object();
    message["id"] = number;
    message["request"] = std::move(*request);
    Result<Json> outcome = fail(window_unavailable);
    if (listener->send(message)) {
        bool answered = answer.wait_for(limits.answer_timeout) == std::future_status::ready;
        outcome = fail(unfinished);
        if (answered) {
            try {
                outcome = answer.get();
            } catch (const std::future_error&) {
                // The wait was replaced; nothing will answer it.
            }
        }
    }
    // The entry goes in every outcome; an answer is not trusted past a broken lock.
    TRY(bridge.forget(number));
    return outcome;
}

std::string answer_line(const Result<Json>& outcome) {
    Json line;
    if (outcome) {
        line = *outcome;
    } else {
        line = Json::object();
        line["error"] = outcome.error().sentence;
        line["ok"] = false;
    }
    return json::write(line, {.keys = json::KeyOrder::Bytes}) + "\n";
}

// The whole answer must be taken by the deadline; a client that reads
// slowly is cut off there.
void write_answer(int fd, std::string_view line, Clock::time_point deadline) {
    while (!line.empty()) {
        if (!wait_until_ready(fd, POLLOUT, deadline)) return;
        // MSG_NOSIGNAL: a closed peer must not end the process.
        ssize_t sent = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return;
        line.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// A client writes its whole request before it reads, and most give up when a
// write fails. Closing on bytes still unread would fail its write (and reset
// the connection), so it would never read the answer already sent: the rest
// of what it sends is taken and dropped until it finishes, or the deadline.
void drain_until_client_finishes(int fd, Clock::time_point deadline) {
    ::shutdown(fd, SHUT_WR);  // the answer is complete: the client may stop waiting for more
    char discarded[64 * 1024];
    while (wait_until_ready(fd, POLLIN, deadline)) {
        ssize_t n = ::recv(fd, discarded, sizeof discarded, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
    }
}

}  // namespace

void answer_connection(int fd, std::uint64_t number, CliBridge& bridge, const SocketLimits& limits) {
    std::string line = answer_line(serve_connection(fd, number, bridge, limits));
    write_answer(fd, line, Clock::now() + limits.io_timeout);
    drain_until_client_finishes(fd, Clock::now() + limits.io_timeout);
}

}  // namespace brivet::brivet_cli
