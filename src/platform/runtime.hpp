#pragma once

// The shared runtime for asynchronous commands and other background work.
// Work that blocks (files, processes, the network, the keychain) runs here,
// never on the main thread.

#include <functional>
#include <memory>

namespace brivet {

class Runtime {
public:
    explicit Runtime(unsigned threads = 32);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void spawn(std::function<void()> task);
    // Waits for queued work to finish; used at exit and by tests.
    void join();

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

}  // namespace brivet
