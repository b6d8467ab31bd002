#pragma once

#include <cstddef>
#include <cstdint>

namespace brivet::brivet_usage::rules {

// The resource limits an engine enforces. Together they bound the time and
// memory of any script, endless loops and runaway recursion included.
struct Limits {
    std::size_t max_call_levels = 16;          // nested function calls, recursion included
    std::size_t max_expr_depth = 32;           // nesting at the top level, checked while compiling
    std::size_t max_function_expr_depth = 32;  // the same inside function bodies
    std::uint64_t max_operations = 10'000;     // basic operations of one evaluation
    std::size_t max_variables = 64;            // variables alive at once
    std::size_t max_functions = 16;            // functions a script may define
    std::size_t max_string_size = 16'000;      // bytes of any one string
    std::size_t max_array_size = 256;          // elements of any one array
    std::size_t max_map_size = 64;             // properties of any one object map
};

}  // namespace brivet::brivet_usage::rules
