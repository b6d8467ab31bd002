#pragma once

namespace brivet {

// The command socket's pending requests and the interface's listener.
class CliBridge {};

}  // namespace brivet
