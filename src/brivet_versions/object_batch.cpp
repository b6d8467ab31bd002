/*
 * Fetches git objects by id over the pipes of one long-running child process. read sends an id,
 * takes the header with read_line and the content with read_bytes; both draw on buffer_, which
 * fill tops up until deadline_. Answers follow one another in a single stream, so an exchange
 * broken off midway leaves the position in it unknown. That is why fail is final: it closes git's
 * input and makes later reads return nothing.
 */
#include "brivet_versions/object_batch.hpp"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "brivet_versions/git_objects.hpp"

namespace brivet::brivet_versions {
namespace {

// Larger objects are not what the store keeps: a configuration is at most a
// few megabytes when pretty-printed.
constexpr std::size_t max_object_size = 64 * 1024 * 1024;

}  // namespace

std::optional<ObjectBatch> ObjectBatch::open(const Git& git, const std::filesystem::path& repository,
                                             Clock::time_point deadline) {
    auto child = git.open(repository, {"cat-file", "--batch"});
    if (!child) return std::nullopt;
    return ObjectBatch(std::move(*child), deadline);
}

ObjectBatch::~ObjectBatch() {
    if (child_.pid() <= 0) return;  // moved from
    // Git ends when its input does; what it still writes is read and dropped,
    // so it never waits on a full pipe. A git that does not end is stopped.
    child_.stdin_pipe().reset();
    // Draining gets at most five seconds, less if the deadline is nearer. With the deadline
    // already past, fill returns false at once and git is killed.
    deadline_ = std::min(deadline_, Clock::now() + std::chrono::seconds(5));
    while (fill()) {
        buffer_.clear();
        consumed_ = 0;
    }
    // ended_ is still false after a timeout or a read error. Waiting without the kill could then
    // block on a git that keeps running.
    if (!ended_) child_.signal_group(SIGKILL);
    (void)child_.wait();
}

void ObjectBatch::fail() {
    failed_ = true;
    child_.stdin_pipe().reset();
}

bool ObjectBatch::send(std::string_view request) {
    while (!request.empty()) {
        ssize_t written = ::write(child_.stdin_pipe().get(), request.data(), request.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        request.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Dropping the consumed prefix shifts the buffer, so positions found before a call are void
// afterwards; read_line and read_bytes work them out again from consumed_.
bool ObjectBatch::fill() {
    if (consumed_ > 0) {
        buffer_.erase(0, consumed_);
        consumed_ = 0;
    }
    while (true) {
        // Rounded down to whole milliseconds, so less than one left counts as expired. With 2500
        // left, a silent git is polled for 1000, 1000 and about 500.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{child_.stdout_pipe().get(), POLLIN, 0};
        int polled = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)));
        if (polled < 0 && errno != EINTR) return false;
        if (polled <= 0) continue;
        char chunk[65536];
        ssize_t got = ::read(child_.stdout_pipe().get(), chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            // Zero bytes means git closed its output; a read error leaves ended_ false, so the
            // destructor kills the process.
            ended_ = got == 0;
            return false;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

std::optional<std::string> ObjectBatch::read_line() {
    while (true) {
        auto end = buffer_.find('\n', consumed_);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(consumed_, end - consumed_);
            consumed_ = end + 1;
            return line;
        }
        if (!fill()) return std::nullopt;
    }
}

std::optional<std::string> ObjectBatch::read_bytes(std::size_t count) {
    while (buffer_.size() - consumed_ < count) {
        if (!fill()) return std::nullopt;
    }
    std::string bytes = buffer_.substr(consumed_, count);
    consumed_ += count;
    return bytes;
}

std::optional<GitObject> ObjectBatch::read(std::string_view id) {
    // Anything but an object id could be a request of another kind; it is not sent.
    if (!is_object_id(id)) return std::nullopt;
    if (failed_ || !send(std::string(id) + "\n")) {
        fail();
        return std::nullopt;
    }
    auto header = read_line();
    if (!header) {
        fail();
        return std::nullopt;
    }
    // "<id> <type> <size>", or "<id> missing" for an object git does not have.
    if (*header == std::string(id) + " missing") return std::nullopt;
    // In "<id> blob 12" with a 40-digit id, first is 40 and second is 45, so the type is
    // substr(41, 4) and the size is parsed from 46.
    auto first = header->find(' ');
    auto second = first == std::string::npos ? first : header->find(' ', first + 1);
    std::size_t size = 0;
    if (second != std::string::npos) {
        const char* begin = header->data() + second + 1;
        const char* end = header->data() + header->size();
        auto [stop, error] = std::from_chars(begin, end, size);
        // An empty, overflowing or partly numeric size resets second to npos, which the next check
        // treats like a missing field.
        if (error != std::errc() || stop != end || begin == end) second = std::string::npos;
    }
    // The limit is tested before any content is read, so an oversized answer is never collected in
    // memory. Its bytes stay unread in the stream, hence fail.
    if (second == std::string::npos || header->substr(0, first) != id || size > max_object_size) {
        fail();
        return std::nullopt;
    }
    GitObject object{header->substr(first + 1, second - first - 1), {}};
    // Git ends the content with a line end that the size leaves out: a 12-byte object takes 13
    // bytes. Even an empty object yields one byte, so back() is valid.
    auto content = read_bytes(size + 1);
    if (!content || content->back() != '\n') {
        fail();
        return std::nullopt;
    }
    content->pop_back();
    object.content = std::move(*content);
    return object;
}

}  // namespace brivet::brivet_versions
