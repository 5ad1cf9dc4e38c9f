/* Prints the version of the library it runs with and of the header it was
 * built with; they must agree. */
#include <zurin.h>

#include <stdio.h>

int main(void) {
  uint32_t major, minor, patch;
  if (zurin_get_engine_version(&major, &minor, &patch) != RESULT_OK) return 1;
  printf("%u.%u.%u %s\n", (unsigned)major, (unsigned)minor, (unsigned)patch, ZURIN_VERSION_STRING);
  return 0;
}
