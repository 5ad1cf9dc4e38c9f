#include <zurin.h>

#include <stdio.h>

int main(void) {
  uint32_t major, minor, patch;
  if (zurin_get_engine_version(&major, &minor, &patch) != RESULT_OK) return 1;
  printf("%u.%u.%u\n", (unsigned)major, (unsigned)minor, (unsigned)patch);
  return 0;
}
