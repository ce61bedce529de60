// The information panel on line 4 and the load that repaints the screen.
#pragma once
#include <string_view>

// The panel's name for an EnvironmentKind value.
std::string_view SystemNameFor(int kind);
// Loads the module; on success repaints the whole screen (template, panel,
// grid) and starts it. On failure the panel's name and size go blank and
// nothing else changes.
void LoadAndShow(std::string_view name);
