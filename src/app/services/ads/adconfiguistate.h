#pragma once

#include "app/services/ads/adconfig.h"

#include <variant>

namespace corvane {

// Until the start-up read has finished.
struct AdConfigLoading
{
    bool operator==(const AdConfigLoading &) const = default;
};

// No usable remote value: none, empty, unusable, failed or too late.
struct AdConfigDefault
{
    bool operator==(const AdConfigDefault &) const = default;
};

// The remote value says "show" false.
struct AdConfigHidden
{
    bool operator==(const AdConfigHidden &) const = default;
};

// The remote value says "show" true.
struct AdConfigLoaded
{
    AdConfig config;
    bool operator==(const AdConfigLoaded &) const = default;
};

using AdConfigUiState = std::variant<AdConfigLoading, AdConfigDefault, AdConfigHidden, AdConfigLoaded>;

} // namespace corvane
