#pragma once

// One logger per module, named after it. Nothing is written anywhere unless
// BRIVET_LOG is set (to a level such as "debug" or "warn"), which sends the
// messages to standard error for debugging.

#include <memory>
#include <string>

namespace spdlog {
class logger;
}

namespace brivet::log {

std::shared_ptr<spdlog::logger> module(const std::string& name);

}  // namespace brivet::log
