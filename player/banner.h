// The player unit's one-line banner: this program and its version.
#pragma once
#include <string_view>

inline constexpr std::string_view UnitBanner = "hscplay player " HSC_VERSION;
static_assert(UnitBanner.size() == 20, "the banner line is 20 characters");
