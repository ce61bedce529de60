// The DOS shell: saves the screen and the current directory, runs the
// command interpreter (COMSPEC, else $SHELL, else /bin/sh) while the music
// plays on, then puts directory and screen back exactly as they were.
#pragma once
#include <string>

// The program RunShell runs.
std::string ShellProgram();
void RunShell();
