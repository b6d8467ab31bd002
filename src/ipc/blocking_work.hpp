#pragma once

// The work of an asynchronous command: whatever escapes it (an exception
// from the body's own code or a library it calls) ends the call with the
// command's fixed sentence instead of the generic internal-error one.

#include <string>
#include <string_view>

#include "common/json_fwd.hpp"
#include "common/result.hpp"

namespace brivet {

template <class Work>
Result<Json> blocking_work(std::string_view failed, Work&& work) {
    try {
        return work();
    } catch (...) {
        return fail(std::string(failed));
    }
}

}  // namespace brivet
