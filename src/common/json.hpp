#pragma once

#include <nlohmann/json.hpp>

#include "common/json_fwd.hpp"
