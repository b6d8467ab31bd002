#pragma once

// One connection of the command socket: the request line in, the answer line out.

#include <cstdint>

#include "brivet_cli/socket_server.hpp"

namespace brivet::brivet_cli {

// Reads one request, hands it to the interface as request number `number`,
// waits for its answer and writes one line back: the answer, or
// {"error": sentence, "ok": false}, compact with keys in byte order at every
// level. A client that went away is no failure: nobody is left to tell.
void answer_connection(int fd, std::uint64_t number, CliBridge& bridge, const SocketLimits& limits);

}  // namespace brivet::brivet_cli
