#pragma once

#include "brivet_usage/admission.hpp"

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::brivet_usage {

// The module's entry point: its commands, admitting under the policies
// committed in the version store's state slot.
void install(ModuleContext& context);

// brivet_usage_reserve, brivet_usage_settle, brivet_usage_summary and brivet_usage_validate.
void register_commands(CommandTable& table, Admission admission);

}  // namespace brivet::brivet_usage
