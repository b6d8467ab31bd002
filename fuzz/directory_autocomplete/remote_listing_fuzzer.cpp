// Feeds arbitrary bytes to the reader of a host's answer to the folder
// search. Whatever the host sends, the listing is bounded and every entry is
// a relative path of valid, printable UTF-8 without empty, hidden or skipped
// components.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/utf8.hpp"
#include "directory_autocomplete/folder_names.hpp"
#include "directory_autocomplete/remote_names.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace autocomplete = brivet::directory_autocomplete;
    auto paths = autocomplete::remote_output_paths(std::string_view(reinterpret_cast<const char*>(data), size));
    if (paths.size() > autocomplete::max_listed_paths) std::abort();
    for (std::string_view path : paths) {
        if (path.empty() || brivet::utf8::has_control_or_invalid(path)) std::abort();
        while (true) {
            auto slash = path.find('/');
            auto component = path.substr(0, slash);
            if (component.empty() || autocomplete::excluded(component)) std::abort();
            if (slash == std::string_view::npos) break;
            path.remove_prefix(slash + 1);
        }
    }
    return 0;
}
