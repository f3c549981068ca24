#pragma once
// A system library opened when first needed instead of at the program's start, its functions
// looked up by name. Only libraries that most sessions never use are opened this way.
#include <dlfcn.h>

namespace quarn {

// Null when the library is not installed; it stays open for the process's life.
inline void* openSystemLibrary(const char* soname) { return ::dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// False when the library lacks the function.
template <typename Function>
bool bindSystemFunction(void* library, const char* name, Function*& slot) {
  slot = reinterpret_cast<Function*>(::dlsym(library, name));
  return slot != nullptr;
}

}  // namespace quarn
