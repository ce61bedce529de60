// The DOS shell: saves the screen and the current directory, runs the
// command interpreter while the music plays on, then puts directory and
// screen back exactly as they were.
#pragma once
#include <string>
#include <vector>

// The interpreters D tries, in this order: COMSPEC, $SHELL, /bin/sh, each
// only when it names a program by its full path. RunShell runs the first
// that can be started (an executable file, no arguments in the name).
std::vector<std::string> ShellCandidates();
void RunShell();
