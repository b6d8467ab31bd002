#pragma once

// The page's start marks for the test build's benchmark: the time origin,
// the first contentful paint, the page's own ready mark and the mark of its
// first content shown, written as JSON once the page has loaded and set them.

#include <string>

#include "common/result.hpp"

namespace brivet::host {

// Main thread, before the page loads. Fails when no shown window holds a web
// view. `ready_mark` is the performance mark that ends the start (30 s at most);
// `shown_mark` is waited for 3 s more, and written as null when it has not come.
Result<void> report_start_marks(const std::string& path, const std::string& ready_mark, const std::string& shown_mark);

}  // namespace brivet::host
