/* The public header compiles as C11 and the library links from C. */
#include "zurin.h"

#include <stdio.h>

int main(void) {
  uint32_t major = 0, minor = 0, patch = 0;
  zurin_handle handle = NULL;
  zurin_named_entry named;
  zurin_app_entry app;

  if (zurin_get_engine_version(&major, &minor, &patch) != RESULT_OK) return 1;
  if (major != 1 || minor != 0 || patch != 10) return 2;
  if (sizeof named != 68 || sizeof app != 140) return 3;
  if (zurin_init(NULL, &handle) != RESULT_INVALID_ARGUMENT) return 4;
  if (zurin_shutdown(handle) != RESULT_INVALID_ARGUMENT) return 5;
  printf("zurin %u.%u.%u from C\n", (unsigned)major, (unsigned)minor, (unsigned)patch);
  return 0;
}
