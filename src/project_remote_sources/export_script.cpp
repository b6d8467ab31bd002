/*
 * Serves the embedded Python program as a view, so callers get its text uncopied.
 */
#include "project_remote_sources/export_script.hpp"

#include "project_remote_sources/export_chat_link_py.hpp"

namespace brivet::project_remote_sources {

std::string_view export_script() { return export_chat_link_py; }

}  // namespace brivet::project_remote_sources
