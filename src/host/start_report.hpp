#pragma once

// The page's start marks for the test build's benchmark: the time origin,
// the first contentful paint and the page's own ready mark, written as JSON
// once the page has loaded and set that mark.

#include <string>

#include "common/result.hpp"

namespace brivet::host {

// Main thread, before the page loads. Fails when no shown window holds a web
// view. `ready_mark` is the performance mark that ends the start (30 s at most).
Result<void> report_start_marks(const std::string& path, const std::string& ready_mark);

}  // namespace brivet::host
