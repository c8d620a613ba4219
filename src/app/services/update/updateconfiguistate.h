#pragma once

#include "app/services/update/updateconfig.h"

#include <variant>

namespace corvane {

// Nothing decided yet.
struct UpdateConfigIdle
{
    bool operator==(const UpdateConfigIdle &) const = default;
};

// No update needed, or no usable configuration.
struct UpdateConfigNone
{
    bool operator==(const UpdateConfigNone &) const = default;
};

// The installed version is older than the configuration asks for.
struct UpdateConfigRequired
{
    UpdateConfig config;
    bool operator==(const UpdateConfigRequired &) const = default;
};

using UpdateConfigUiState = std::variant<UpdateConfigIdle, UpdateConfigNone, UpdateConfigRequired>;

} // namespace corvane
