#pragma once

#include "brivet_usage/admission.hpp"

namespace brivet {

struct ModuleContext;
class CommandTable;
}  // namespace brivet

namespace brivet::brivet_usage {

// brivet_usage_reserve, brivet_usage_settle, brivet_usage_summary and brivet_usage_validate.
// The module's entry point: its commands, with the process-wide stores.
void install(ModuleContext& context);

void register_commands(CommandTable& table, Admission admission = {});

}  // namespace brivet::brivet_usage
