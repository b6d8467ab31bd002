#pragma once

// The SSH half of folder suggestions: one `find` run on the host over ssh,
// bounded on the host by `head` and again here, with the folder quoted so
// the host's shell reads it as exactly the folder given.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_fwd.hpp"
#include "common/json_reader.hpp"
#include "common/result.hpp"

namespace brivet::directory_autocomplete {

// A folder on an SSH host: the alias as the user's ssh configuration knows
// it, and "~", "~/..." or an absolute path there.
struct RemoteDirectoryRoot {
    std::string host;
    std::string root;
};

// Exactly the keys "host" and "root", each a string.
json::Read<RemoteDirectoryRoot> read_remote_root(const Json& value);

inline constexpr std::size_t max_remote_output_bytes = 262'144;

struct RemoteSearchLimits {
    std::chrono::milliseconds time_limit{5'000};
    std::chrono::milliseconds poll_interval{30};
};

// The folder as the host's shell must read it, or the sentence refusing it:
// "~" is the host's home, "~/rest" a folder inside it, "/..." itself.
Result<std::string> remote_folder_text(std::string_view root);

// The command line ssh hands to the host's shell for a checked folder text.
std::string remote_find_command(std::string_view folder_text);

// The arguments after the ssh program.
std::vector<std::string> remote_search_arguments(std::string_view host, std::string_view folder_text);

// The listing in ssh's output: NUL-separated "./" entries, the last one cut
// by the byte limit dropped, each checked again as the walk checks names.
std::vector<std::string> remote_output_paths(std::string_view output);

// The sub-folders of the SSH folder, 1 to 4 levels down.
Result<std::vector<std::string>> remote_names(const RemoteDirectoryRoot& remote, const RemoteSearchLimits& limits = {});

}  // namespace brivet::directory_autocomplete
