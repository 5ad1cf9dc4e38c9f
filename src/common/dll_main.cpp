// The entry point of zurin.dll: the process's attach and detach are the
// library's load and unload hooks; thread notifications do nothing.
#include <windows.h>

#include "common/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)reserved;
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      // No thread notifications: the library keeps no per-thread state.
      DisableThreadLibraryCalls(instance);
      zurin::platform::process_attach();
      break;
    case DLL_PROCESS_DETACH: zurin::platform::process_detach(); break;
    default: break;
  }
  return TRUE;
}
