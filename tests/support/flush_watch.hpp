#pragma once

// Every fsync of the test program passes through a wrapper, so a test can see
// which files and folders a store flushes, and what they held at that moment.

#include <filesystem>
#include <functional>

namespace brivet::testing {

class FlushWatch {
public:
    // Called, on the flushing thread, with the canonical path of what is flushed.
    explicit FlushWatch(std::function<void(const std::filesystem::path&)> on_flush);
    ~FlushWatch();
    FlushWatch(const FlushWatch&) = delete;
    FlushWatch& operator=(const FlushWatch&) = delete;

    void flushed(const std::filesystem::path& path) const { on_flush_(path); }

private:
    std::function<void(const std::filesystem::path&)> on_flush_;
};

}  // namespace brivet::testing
