#include "platform/log.hpp"

#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>

namespace brivet::log {

std::shared_ptr<spdlog::logger> module(const std::string& name) {
    // spdlog's registry is thread-safe; get-or-create must be atomic across callers.
    static std::mutex creating;
    std::lock_guard lock(creating);
    if (auto existing = spdlog::get(name)) return existing;
    std::shared_ptr<spdlog::logger> logger;
    if (const char* level = std::getenv("BRIVET_LOG"); level && *level) {
        logger = spdlog::stderr_logger_mt(name);
        logger->set_level(spdlog::level::from_str(level));
    } else {
        logger = std::make_shared<spdlog::logger>(name);  // no sinks: messages go nowhere
        spdlog::register_logger(logger);
    }
    return logger;
}

}  // namespace brivet::log
