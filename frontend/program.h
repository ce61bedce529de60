// The main program: start-up, the key loop with its dispatch, module
// switching and the end. Returns the exit code (0).
#pragma once
#include <string_view>

// The two lines printed at the end.
inline constexpr std::string_view kCreditLines[2] = {
    "hscplay " HSC_VERSION " - HSC module player",
    "Thanks for listening to hscplay " HSC_VERSION ".",
};

// One key press: navigation, then D, then Enter, then Esc.
void DispatchKey();
int RunPlayer();
