#pragma once

// How an executor of model requests reaches admission: it reads the usage
// permit from its `usage` argument and, right before sending, has admission
// authorize the reservation that permit names. The commands are given this
// gate, so they never run a request that admission did not authorize.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace brivet {

class Args;
struct CommandContext;

// The request an executor is about to send, as admission compares it with
// the reservation.
struct UsageClaim {
    std::string request_id;
    std::string target;
    bool cli = false;
    std::uint64_t input_tokens = 0;
    std::uint64_t max_output_tokens = 0;
};

// A permit read from a call's `usage` argument.
class HeldPermit {
public:
    virtual ~HeldPermit() = default;
    // The request id the permit names.
    virtual const std::string& request_id() const = 0;
    // Marks the reservation started, or the sentence that refuses it
    // ("Usage authorization failed." when the authorization could not run).
    virtual Result<void> authorize(const UsageClaim& claim) = 0;
};

// Reads the `usage` argument; a fault is the argument-fault text and ends the call.
using PermitReader = std::function<Result<std::unique_ptr<HeldPermit>>(const Args&, CommandContext&)>;

}  // namespace brivet
