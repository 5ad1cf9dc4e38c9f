/*
 * show_database: a small host program. It opens a signature database, prints
 * its catalogue, and names a few applications the ways a host would: by file
 * digest, by version information, and by signing subject.
 *
 *   show_database [signature-file]     (default: the bundled sample)
 */
#include <zurin.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Copies a list with the size-in/size-out protocol: ask for the size, then
 * fetch. Returns a malloc'd buffer (NULL for an empty list) and its size. */
typedef int (*list_fn)(zurin_handle, void*, uint32_t*);
static void* fetch_list(zurin_handle db, list_fn fn, uint32_t* size) {
  void* buf;
  int r;
  *size = 0;
  r = fn(db, NULL, size);
  if (r == RESULT_OK || *size == 0) return NULL; /* empty */
  buf = malloc(*size);
  if (buf == NULL) return NULL;
  r = fn(db, buf, size);
  if (r != RESULT_OK) {
    free(buf);
    *size = 0;
    return NULL;
  }
  return buf;
}

/* Names always arrive as a fixed count of bytes; a full-length name has no
 * terminator, so keep the byte after them NUL. */
static void print_named_list(zurin_handle db, const char* title, list_fn fn) {
  uint32_t size, i;
  zurin_named_entry* entries = fetch_list(db, fn, &size);
  printf("%s (%u):\n", title, (unsigned)(size / sizeof(zurin_named_entry)));
  for (i = 0; i < size / sizeof(zurin_named_entry); ++i) {
    printf("  %6u  %.*s\n", (unsigned)entries[i].id, ZURIN_NAME_SIZE, entries[i].name);
  }
  free(entries);
}

static void print_apps(zurin_handle db) {
  uint32_t size, i;
  zurin_app_entry* apps = fetch_list(db, zurin_get_app_list, &size);
  printf("applications (%u):\n", (unsigned)(size / sizeof(zurin_app_entry)));
  for (i = 0; i < size / sizeof(zurin_app_entry); ++i) {
    char category[ZURIN_NAME_SIZE] = {0}, group[ZURIN_NAME_SIZE] = {0};
    uint32_t group_id = 0;
    /* In this database the first attribute is the category id. */
    if (zurin_get_catname_byid(db, apps[i].attribute1, category) != RESULT_OK) {
      strcpy(category, "?");
    }
    if (zurin_get_groupid_bycatid(db, apps[i].attribute1, &group_id) != RESULT_OK ||
        zurin_get_groupname_byid(db, group_id, group) != RESULT_OK) {
      strcpy(group, "?");
    }
    printf("  %6u  %-28.*s %s / %s\n", (unsigned)apps[i].id, ZURIN_APP_NAME_SIZE, apps[i].name,
           group, category);
  }
  free(apps);
}

static void print_app(zurin_handle db, const char* how, int r, uint32_t app_id) {
  char name[ZURIN_APP_NAME_SIZE] = {0};
  uint32_t a1, a2;
  if (r != RESULT_OK) {
    printf("  %-34s -> %s\n", how, zurin_result_description(r));
  } else if (zurin_get_appinfo_byid(db, app_id, name, &a1, &a2) == RESULT_OK) {
    printf("  %-34s -> %u %s\n", how, (unsigned)app_id, name);
  } else {
    printf("  %-34s -> %u (no catalogue entry)\n", how, (unsigned)app_id);
  }
}

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : ZURIN_SAMPLE_DATABASE;
  zurin_handle db = NULL;
  uint32_t major = 0, minor = 0, patch = 0, app_id = 0, vendor_id = 0;
  int r;

  zurin_get_engine_version(&major, &minor, &patch);
  printf("zurin engine %u.%u.%u (header %s)\n", (unsigned)major, (unsigned)minor, (unsigned)patch,
         ZURIN_VERSION_STRING);

  r = zurin_get_sigversion(path, &major, &minor);
  if (r != RESULT_OK) {
    fprintf(stderr, "%s: %s\n", path, zurin_result_description(r));
    return 1;
  }
  r = zurin_init(path, &db);
  if (r != RESULT_OK) {
    fprintf(stderr, "cannot load %s: %s\n", path, zurin_result_description(r));
    return 1;
  }
  printf("database %s, signature version %u.%u", path, (unsigned)major, (unsigned)minor);
  if (zurin_get_trusted_vendor_version(db, &major, &minor) == RESULT_OK) {
    printf(", trusted-vendor data %u.%u", (unsigned)major, (unsigned)minor);
  }
  printf("\n\n");

  print_named_list(db, "groups", zurin_get_group_list);
  print_named_list(db, "categories", zurin_get_cat_list);
  print_named_list(db, "vendors", zurin_get_vendor_list);
  print_named_list(db, "trusted vendors", zurin_get_trusted_vendor_list);
  print_apps(db);

  printf("\nidentification:\n");
  {
    /* The host computes file digests itself; these are digests the sample
     * database lists. */
    static const uint8_t known[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe,
                                      0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    static const uint8_t unknown[16] = {0};
    r = zurin_get_appid(db, known, &app_id);
    print_app(db, "digest 1032547698badcfe0123...", r, app_id);
    r = zurin_get_appid(db, unknown, &app_id);
    print_app(db, "digest 0000000000000000...", r, app_id);
  }
  r = zurin_get_appid_from_versioninfo(db, "Bluefin Browser", "Bluefin Labs", "bfbrowser.exe",
                                       "7.2", "bfbrowser-7", 11, "BFB7", 4, &app_id);
  print_app(db, "version info of bfbrowser.exe 7.2", r, app_id);
  r = zurin_get_appid_from_versioninfo(db, "Some Tool", "Unknown Maker", "tool.exe", "1.0",
                                       "bfbrowser-7", 11, "BFB7", 4, &app_id);
  print_app(db, "version info of an unknown tool", r, app_id);

  {
    static const char subject[] = "CN=Bluefin Labs, O=Bluefin Labs";
    r = zurin_get_trusted_vendor_id(db, subject, (uint32_t)strlen(subject), &vendor_id);
    printf("  %-34s -> %s", "subject of Bluefin Labs",
           r == RESULT_OK ? "trusted" : zurin_result_description(r));
    if (r == RESULT_OK) printf(", trusted vendor %u", (unsigned)vendor_id);
    printf("\n");
  }

  zurin_shutdown(db);
  return 0;
}
