// The sub-commands of hsctool. Each takes the arguments after its own name
// (argv[0] is the sub-command) and returns the exit code.
#pragma once

int RunRegdump(int argc, char** argv);
int RunRender(int argc, char** argv);
int RunPlay(int argc, char** argv);
int RunInfo(int argc, char** argv);
int RunVgm(int argc, char** argv);
int RunCompose(int argc, char** argv);
int RunDecompose(int argc, char** argv);
int RunChip(int argc, char** argv);
int RunDevices(int argc, char** argv);
int RunHwtest(int argc, char** argv);
