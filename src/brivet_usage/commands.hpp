#pragma once

#include "brivet_usage/admission.hpp"

namespace brivet {
class CommandTable;
}

namespace brivet::brivet_usage {

// brivet_usage_reserve, brivet_usage_settle, brivet_usage_summary and brivet_usage_validate.
void register_commands(CommandTable& table, Admission admission = {});

}  // namespace brivet::brivet_usage
