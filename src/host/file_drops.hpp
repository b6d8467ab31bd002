#pragma once

// Files dragged onto the window from the desktop: the page hears each step of
// the drag as the event "brivet://drag-drop" with the files' paths and the
// pointer's position in CSS pixels of the page. The page's own drag events
// carry no paths, and an agent needs the paths. Free of GTK, so it can be
// tested on its own.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.hpp"

namespace brivet::host {

inline constexpr std::string_view file_drop_event = "brivet://drag-drop";

enum class DragStep { Enter, Over, Drop, Leave };

struct FileDrag {
    DragStep step = DragStep::Drop;
    std::vector<std::string> paths;
    double x = 0;
    double y = 0;
};

// {"type":"enter"|"over"|"drop","paths":[...],"position":{"x","y"}}, or
// {"type":"leave"}.
Json file_drag_payload(const FileDrag& drag);

// The local files of a "text/uri-list" (RFC 2483): "file:" URIs without a
// host or with "localhost", percent-decoded; comments and other URIs are
// skipped.
std::vector<std::string> paths_from_uri_list(std::string_view uri_list);

}  // namespace brivet::host
