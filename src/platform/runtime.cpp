#include "platform/runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace brivet {

// Long-lived commands (streamed replies, child processes) each hold a thread
// for their whole life, so the pool is sized well beyond the core count.
struct Runtime::Pool {
    explicit Pool(unsigned threads) : pool(threads) {}
    asio::thread_pool pool;
};

Runtime::Runtime(unsigned threads) : pool_(std::make_unique<Pool>(threads)) {}

Runtime::~Runtime() { join(); }

void Runtime::spawn(std::function<void()> task) { asio::post(pool_->pool, std::move(task)); }

void Runtime::join() { pool_->pool.join(); }

}  // namespace brivet
