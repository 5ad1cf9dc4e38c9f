/* The public header compiles as C11, the library links from C, and the
 * header's helpers agree with the library and with each other. */
#include "zurin.h"

#include <stdio.h>
#include <string.h>

/* Each code beside its name as text. Only rows listed here are checked, so a new code needs a row. */
static const struct {
  int code;
  const char* name;
} results[] = {
    {RESULT_OK, "RESULT_OK"},
    {RESULT_INVALID_ARGUMENT, "RESULT_INVALID_ARGUMENT"},
    {RESULT_IO_ERROR, "RESULT_IO_ERROR"},
    {RESULT_BAD_FORMAT, "RESULT_BAD_FORMAT"},
    {RESULT_NO_MEMORY, "RESULT_NO_MEMORY"},
    {RESULT_BUFFER_TOO_SMALL, "RESULT_BUFFER_TOO_SMALL"},
    {RESULT_NOT_FOUND, "RESULT_NOT_FOUND"},
    {RESULT_PATCH_FAILED, "RESULT_PATCH_FAILED"},
};

/* Returns 1 when every check holds and 0 at the first that does not; main turns that 0 into exit
   status 8. */
static int check_result_texts(void) {
  size_t i, j;
  /* The last is INT_MIN, spelt as a difference because 2147483648 does not fit an int. */
  static const int not_codes[] = {-3, 1, -9, -2147483647 - 1};
  for (i = 0; i < sizeof results / sizeof results[0]; ++i) {
    if (strcmp(zurin_result_name(results[i].code), results[i].name) != 0) return 0;
    if (zurin_result_description(results[i].code)[0] == '\0') return 0;
    /* Compares with the earlier rows only, so each pair is met once: 28 pairs for the 8 rows. */
    for (j = 0; j < i; ++j) {
      if (strcmp(zurin_result_description(results[i].code),
                 zurin_result_description(results[j].code)) == 0) {
        return 0;
      }
    }
  }
  for (i = 0; i < sizeof not_codes / sizeof not_codes[0]; ++i) {
    if (strcmp(zurin_result_name(not_codes[i]), "RESULT_UNKNOWN") != 0) return 0;
    if (strcmp(zurin_result_description(not_codes[i]), "unknown result code") != 0) return 0;
  }
  return 1;
}

/* Each check has its own exit status, so the number alone tells which one failed. */
int main(void) {
  uint32_t major = 0, minor = 0, patch = 0;
  char version[32];
  zurin_handle handle = NULL;
  zurin_named_entry named;
  zurin_app_entry app;

  if (zurin_get_engine_version(&major, &minor, &patch) != RESULT_OK) return 1;
  if (major != ZURIN_VERSION_MAJOR || minor != ZURIN_VERSION_MINOR ||
      patch != ZURIN_VERSION_PATCH) {
    return 2;
  }
  snprintf(version, sizeof version, "%u.%u.%u", (unsigned)major, (unsigned)minor, (unsigned)patch);
  if (strcmp(version, ZURIN_VERSION_STRING) != 0) return 3;
  /* sizeof does not evaluate its operand here, so both entries may stay uninitialised. Padding or
     a resized field would change these totals. */
  if (sizeof named != 68 || sizeof app != 140) return 4;
  if (sizeof named.name != ZURIN_NAME_SIZE || sizeof app.name != ZURIN_APP_NAME_SIZE) return 5;
  if (zurin_init(NULL, &handle) != RESULT_INVALID_ARGUMENT) return 6;
  /* The refused init above must leave a handle that shutdown refuses as well; it was NULL to begin
     with. */
  if (zurin_shutdown(handle) != RESULT_INVALID_ARGUMENT) return 7;
  if (!check_result_texts()) return 8;
  printf("zurin %s from C\n", version);
  return 0;
}
