#pragma once

// For tests of code that must not wait on a FIFO put where a file belongs.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

namespace brivet::testing {

// Whether `call` returns within five seconds with a FIFO at `fifo`. A call
// stuck opening it is let go by opening and closing the FIFO's other end
// (`other_end`: O_WRONLY when the call reads, O_RDONLY when it writes), so
// the test ends either way.
template <class Call>
bool returns_at_once_beside_fifo(const std::filesystem::path& fifo, int other_end, Call call) {
    auto calling = std::async(std::launch::async, std::move(call));
    const bool returned = calling.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!returned) ::close(::open(fifo.c_str(), other_end | O_NONBLOCK | O_CLOEXEC));
    calling.get();
    return returned;
}

}  // namespace brivet::testing
