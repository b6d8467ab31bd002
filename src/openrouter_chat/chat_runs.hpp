#pragma once

namespace brivet {

// The chat relays that are running, and the ids cancelled recently.
class OpenRouterChatRuns {};

}  // namespace brivet
