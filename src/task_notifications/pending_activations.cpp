#include "task_notifications/pending_activations.hpp"

#include <algorithm>

namespace brivet::task_notifications {

void PendingActivations::add(const Activation& activation) {
    auto queue = queue_.lock();
    if (!queue) return;
    if (std::find((*queue)->begin(), (*queue)->end(), activation) != (*queue)->end()) return;
    if ((*queue)->size() >= capacity) (*queue)->pop_front();
    (*queue)->push_back(activation);
}

std::vector<Activation> PendingActivations::take() {
    auto queue = queue_.lock();
    if (!queue) return {};
    std::vector<Activation> taken((*queue)->begin(), (*queue)->end());
    (*queue)->clear();
    return taken;
}

}  // namespace brivet::task_notifications
