// The end of the program: exit handlers (last registered first, each once),
// then the exit code. A run-time error writes its report to standard error
// after the handlers have run, so that the report lands on a restored
// terminal. The location is the address the error was raised from, as an
// offset into the program image written segment:offset style.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/program_end.h"

namespace platform {
namespace {

std::vector<void (*)()> handlers;
bool registered_with_c_library = false;
bool run_error = false;

void RunExitHandlers() {
  while (!handlers.empty()) {
    void (*handler)() = handlers.back();
    handlers.pop_back();
    handler();
  }
}

}  // namespace

void AddExitHandler(void (*handler)()) {
  // Also at the C library's exit, so that a return from main or an exit from
  // elsewhere restores what the handlers restore.
  if (!registered_with_c_library) {
    std::atexit(RunExitHandlers);
    registered_with_c_library = true;
  }
  handlers.push_back(handler);
}

bool EndingWithRunError() { return run_error; }

void Halt(int code) {
  RunExitHandlers();
  std::fflush(nullptr);
  std::exit(code);
}

[[gnu::noinline]] void RunError(int code) {
  auto address = reinterpret_cast<uintptr_t>(__builtin_extract_return_addr(__builtin_return_address(0)));
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(address), &info) != 0 && info.dli_fbase != nullptr)
    address -= reinterpret_cast<uintptr_t>(info.dli_fbase);
  run_error = true;
  RunExitHandlers();
  code &= 0xFF;
  std::fflush(stdout);
  std::fprintf(stderr, "Runtime error %03d at %04X:%04X.\n", code, static_cast<unsigned>((address >> 16) & 0xFFFF),
               static_cast<unsigned>(address & 0xFFFF));
  std::fflush(nullptr);
  std::exit(code);
}

}  // namespace platform
