/*
 * zurin.h - the application-signature engine.
 *
 * zurin names applications. A host program opens a signature database
 * (a "ZRNL" file) once per process, then asks the engine which application
 * a 16-byte file digest belongs to, which application a set of
 * version-information strings belongs to, whether a subject is a trusted
 * vendor's, and what the catalogue of categories, groups, vendors and
 * applications holds. The engine also brings a signature file up to date
 * from delta ("ZRND") files.
 *
 * The engine never opens executables: the host computes digests and
 * extracts version information itself and passes the results in.
 *
 * ---------------------------------------------------------------------------
 * Contract
 * ---------------------------------------------------------------------------
 *  - Every function returns an int result code: RESULT_OK (0) on
 *    success, a negative RESULT_* value otherwise. On failure nothing
 *    is written through an output pointer unless the function says so.
 *  - Argument checks come first: the handle, then the pointers in argument
 *    order. A null required pointer gives RESULT_INVALID_ARGUMENT.
 *  - All memory is the caller's: results are copied into caller buffers and
 *    nothing is ever handed out to be freed.
 *  - Integers in the files are little-endian; the library builds only for
 *    little-endian hosts.
 *  - The library prints one message, ever: the line
 *    "patch version not match the base version\n" on standard output when a
 *    delta was made for another version of the signature file. It keeps no
 *    log and reads no environment variables or settings.
 *
 * ---------------------------------------------------------------------------
 * One database per process
 * ---------------------------------------------------------------------------
 * The first successful zurin_init() loads a signature file; every later
 * zurin_init() returns the same handle and adds a reference, whatever path it
 * passes (the path is not even opened). The zurin_shutdown() that releases
 * the last reference frees the database. A loaded database never changes: to
 * take up a patched file, release every reference and call zurin_init()
 * again.
 *
 * ---------------------------------------------------------------------------
 * Threads
 * ---------------------------------------------------------------------------
 * Any thread may call any function. The library starts no threads and holds
 * one internal lock, taken by zurin_init(), zurin_shutdown() and the final
 * phase of zurin_get_appid_from_versioninfo(); queries otherwise run in
 * parallel without locking. The host must not let any query overlap the
 * zurin_shutdown() that releases the last reference: that call frees the
 * tables the query reads. The patch functions take no lock; the host must not
 * run two of them on the same files or the same delta directory at once.
 *
 * ---------------------------------------------------------------------------
 * On Windows (zurin.dll)
 * ---------------------------------------------------------------------------
 *  - The lock is a critical section, created when a process loads the DLL
 *    and deleted when it unloads it; a host may load and unload it again.
 *  - Paths are 8-bit strings handed to the "A" functions as they stand (the
 *    process's code page). Bulk patching joins DIR, a backslash and a name.
 *  - Inputs are opened for reading with read and delete sharing and closed
 *    before the call returns: a host may delete or replace the database while
 *    it is loaded. A file that another handle holds open for writing, or one
 *    of 4 GiB or more, is RESULT_IO_ERROR.
 *  - zurin_sig_patch()'s errno after RESULT_IO_ERROR is the nearest C value
 *    of the failed call's Windows error (ENOENT, EACCES, EEXIST, ENOSPC,
 *    ENOMEM, else EIO).
 *
 * ---------------------------------------------------------------------------
 * Memory
 * ---------------------------------------------------------------------------
 * What each call may take from the heap, as a function of its inputs, so that
 * a host can bound it (for instance with setrlimit(RLIMIT_AS)). A call that
 * cannot have the memory returns the code named here; it never crashes and
 * leaves nothing allocated. Sizes in the files are 32-bit, so every single
 * buffer is below 4 GiB.
 *  - zurin_init(): the tables, which cost their payload sizes and together
 *    at most the file's size, plus, while a record is read, a buffer of the
 *    size its header declares, asked for before its bytes are read (up to
 *    4 GiB - 1 even in a small file). Skipped records cost nothing. Once
 *    loaded, the database keeps at most the file's size.
 *    RESULT_NO_MEMORY.
 *  - Catalogue queries, digest lookups, zurin_get_sigversion(): nothing.
 *  - zurin_get_appid_from_versioninfo(): the call's list of candidate rules
 *    and the process-wide candidate set (kept and reused between calls),
 *    both grown by doubling: at most 32 bytes per candidate rule, so at most
 *    32 x the rule count. RESULT_NO_MEMORY.
 *  - zurin_sig_patch(): the whole signature file S and the whole delta file
 *    L, a decompression buffer of the size the delta's size trailer states
 *    (T, up to 4 GiB - 1 whatever the delta's length: a few bytes of delta
 *    can ask for it), the new file (at most T), and bzip2's decoder (about
 *    3.7 MB): at most S + L + 2T + 4 MB. RESULT_IO_ERROR when an input's
 *    buffer cannot be had, RESULT_BAD_FORMAT for the others.
 *  - zurin_sig_patch_bulk(): what zurin_sig_patch() takes, for one step at a
 *    time; nothing accumulates between steps. RESULT_PATCH_FAILED.
 */
#ifndef ZURIN_H
#define ZURIN_H

#include <stdint.h>

#include "zurin_version.h"

/* ZURIN_API marks the exports; ZURIN_CALL is their calling convention.
 *
 * On Windows every function is __cdecl (the caller cleans up the stack),
 * named so on each declaration: a host compiled with another default
 * convention (-mrtd, MSVC's /Gz) still calls correctly. A host that links
 * zurin.dll through its import library needs nothing more; one that links
 * the static library defines ZURIN_STATIC first (the CMake package and
 * pkg-config do so for zurin::zurin_static). Exports are undecorated on x64
 * and x86 alike: "zurin_init", no leading underscore, no "@N". */
#if defined(_WIN32)
#if defined(ZURIN_BUILDING_LIBRARY)
#define ZURIN_API __declspec(dllexport)
#elif defined(ZURIN_STATIC)
#define ZURIN_API
#else
#define ZURIN_API __declspec(dllimport)
#endif
#define ZURIN_CALL __cdecl
#else
#if defined(ZURIN_BUILDING_LIBRARY)
#define ZURIN_API __attribute__((visibility("default")))
#else
#define ZURIN_API
#endif
#define ZURIN_CALL
#endif

/* Result codes that must not be ignored: a caller that drops them reads
 * outputs that were never written. */
#if defined(__cplusplus) && __cplusplus >= 201703L
#define ZURIN_CHECK [[nodiscard]]
#elif defined(__GNUC__)
#define ZURIN_CHECK __attribute__((warn_unused_result))
#else
#define ZURIN_CHECK
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------
 * Result codes
 * ------------------------------------------------------------------------- */

/** The result codes every function returns: 0 for success, negative
 *  otherwise. -3 is not used. */
enum zurin_result {
  /** Success. */
  RESULT_OK = 0,
  /** A required pointer is null, no database is loaded, or the handle is not
   *  the loaded database; also a path or length that the library refuses. */
  RESULT_INVALID_ARGUMENT = -1,
  /** A file cannot be opened or created, a read comes up short (the file ends
   *  early or cannot be read), a write comes up short, or a file cannot be
   *  replaced. */
  RESULT_IO_ERROR = -2,
  /** A file is not of the expected kind or is damaged: wrong magic or
   *  checksum; in patching also a file with nothing after its header, a delta
   *  made for another version, or a delta that cannot be applied. */
  RESULT_BAD_FORMAT = -4,
  /** Memory for the database or for a working set cannot be had. */
  RESULT_NO_MEMORY = -5,
  /** The caller's buffer is smaller than the table to copy; the size needed
   *  has been written back. */
  RESULT_BUFFER_TOO_SMALL = -6,
  /** What was looked up is not in the loaded database. */
  RESULT_NOT_FOUND = -7,
  /** One delta of a bulk list could not be applied. */
  RESULT_PATCH_FAILED = -8
};

/* Each text stays on the line of its code, as the bindings' tests read it. */
/* clang-format off */
/** The name of a result code ("RESULT_IO_ERROR", ...), for logs and
 *  bindings; "RESULT_UNKNOWN" for a value that is no result code. Never
 *  null. */
static inline const char *zurin_result_name(int code) {
  switch (code) {
    case RESULT_OK: return "RESULT_OK";
    case RESULT_INVALID_ARGUMENT: return "RESULT_INVALID_ARGUMENT";
    case RESULT_IO_ERROR: return "RESULT_IO_ERROR";
    case RESULT_BAD_FORMAT: return "RESULT_BAD_FORMAT";
    case RESULT_NO_MEMORY: return "RESULT_NO_MEMORY";
    case RESULT_BUFFER_TOO_SMALL: return "RESULT_BUFFER_TOO_SMALL";
    case RESULT_NOT_FOUND: return "RESULT_NOT_FOUND";
    case RESULT_PATCH_FAILED: return "RESULT_PATCH_FAILED";
    default: return "RESULT_UNKNOWN";
  }
}

/** What a result code means, in one line of lower-case words fit to follow
 *  "path: " in a message. Never null. */
static inline const char *zurin_result_description(int code) {
  switch (code) {
    case RESULT_OK: return "success";
    case RESULT_INVALID_ARGUMENT:
      return "invalid argument (a null pointer, no database loaded, or not its handle)";
    case RESULT_IO_ERROR: return "a file cannot be opened, read, written or replaced";
    case RESULT_BAD_FORMAT: return "not a file of the expected kind, or damaged";
    case RESULT_NO_MEMORY: return "out of memory";
    case RESULT_BUFFER_TOO_SMALL: return "the buffer is too small for the table";
    case RESULT_NOT_FOUND: return "not in the loaded database";
    case RESULT_PATCH_FAILED: return "a delta of the list could not be applied";
    default: return "unknown result code";
  }
}
/* clang-format on */

/* ---------------------------------------------------------------------------
 * Types
 * ------------------------------------------------------------------------- */

/** Sizes in bytes of the stored name fields: the name of a category, group,
 *  vendor or trusted vendor, and the name of an application. Name copies
 *  write one byte less (63 and 127), so a buffer of these sizes whose last
 *  byte is NUL always holds a terminated string. */
#define ZURIN_NAME_SIZE 64
#define ZURIN_APP_NAME_SIZE 128

/** The loaded database, opaque. Every zurin_init() of one load yields the same
 *  value; it stays valid until the zurin_shutdown() that releases the last
 *  reference. */
typedef struct zurin_db *zurin_handle;

/** One entry of the category, group, vendor and trusted-vendor lists, exactly
 *  as stored in the signature file (68 bytes, no padding). `name` holds a
 *  NUL-terminated string of at most 63 bytes; bytes after the terminator are
 *  handed out as stored. A damaged file may hold a name without terminator:
 *  bound every scan by sizeof name. */
typedef struct zurin_named_entry {
  uint32_t id;
  char name[ZURIN_NAME_SIZE];
} zurin_named_entry;

/** One entry of the application list, as stored (140 bytes, no padding). */
typedef struct zurin_app_entry {
  uint32_t id;
  char name[ZURIN_APP_NAME_SIZE];
  uint32_t attribute1;
  uint32_t attribute2;
} zurin_app_entry;

/* ---------------------------------------------------------------------------
 * Lifecycle
 * ------------------------------------------------------------------------- */

/** Opens the signature database, or shares the one already loaded.
 *
 *  The first call reads and checks the file at `path` in one pass (magic
 *  "ZRNL", every record, the stream checksum) and publishes it only when all
 *  of it is good. While a database is loaded, a call adds a reference and
 *  writes the same handle without looking at `path`.
 *
 *  @param path        signature file to load (NUL-terminated).
 *  @param out_handle  receives the handle; written only on success.
 *  @return RESULT_OK;
 *          RESULT_INVALID_ARGUMENT  `path` or `out_handle` is null;
 *          RESULT_IO_ERROR          the file cannot be opened, is not a
 *                                   regular file (a FIFO, a device or a
 *                                   directory is refused at once, never
 *                                   waited on), is shorter than its
 *                                   32-byte header,
 *                                   ends before its end record, or a
 *                                   record runs past the end;
 *          RESULT_BAD_FORMAT        wrong magic or checksum;
 *          RESULT_NO_MEMORY         a table cannot be allocated.
 *  The file is read no further than the size it had when it was opened: a
 *  file that grows meanwhile is judged by that size.
 *  A failed load leaves nothing loaded and the reference count unchanged. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_init(const char *path,
                                                zurin_handle *out_handle);

/** Releases one reference; the last release frees the database, after which
 *  every query with the old handle returns RESULT_INVALID_ARGUMENT.
 *  @return RESULT_OK;
 *          RESULT_INVALID_ARGUMENT  nothing is loaded or `handle` is not
 *                                   the loaded database (count kept). */
ZURIN_API int ZURIN_CALL zurin_shutdown(zurin_handle handle);

/** Writes the engine version (ZURIN_VERSION_MAJOR, _MINOR and _PATCH of the
 *  header the library was built with) through each pointer that is not null.
 *  Needs no database. @return always RESULT_OK. */
ZURIN_API int ZURIN_CALL zurin_get_engine_version(uint32_t *major,
                                                  uint32_t *minor,
                                                  uint32_t *patch);

/* ---------------------------------------------------------------------------
 * Catalogue
 *
 * List copies use a size-in/size-out protocol. On entry *size is the capacity
 * of `dest` in bytes. The needed size is the entry count times the entry size
 * (68 for the four named lists, 140 for applications).
 *  - If the table fits, exactly the needed bytes are copied, bytes of `dest`
 *    beyond them are untouched, and *size is left as the caller set it
 *    (divide the needed size, not *size, by the entry size to count entries).
 *  - If it does not fit, or `dest` is null while the needed size is not 0,
 *    nothing is copied, *size becomes the needed size, and the result is
 *    RESULT_BUFFER_TOO_SMALL.
 * Ask for the size with *size = 0 and a null `dest`, then call again with a
 * buffer of that size. An empty table answers that first call with
 * RESULT_OK, except the trusted-vendor list: a null `dest` always takes
 * the too-small path there, so an empty table answers
 * RESULT_BUFFER_TOO_SMALL with *size = 0.
 *
 * Every catalogue function returns RESULT_INVALID_ARGUMENT when the
 * handle is not the loaded database or a required pointer is null, before it
 * looks at any table. Lookups by id scan in file order and the first entry
 * with the id answers.
 *
 * Names are copied as strncpy(name, stored, 63) does (127 for applications):
 * exactly that many bytes are written, NUL-filled after a shorter name, and a
 * name of the full 63 (127) characters arrives WITHOUT a terminator. The byte
 * at position 63 (127) is never written: pass a buffer of ZURIN_NAME_SIZE
 * (ZURIN_APP_NAME_SIZE) bytes whose last byte you set to NUL to always get a
 * terminated string.
 * ------------------------------------------------------------------------- */

/** Copies the category table (zurin_named_entry[]). @return RESULT_OK,
 *  RESULT_BUFFER_TOO_SMALL, RESULT_INVALID_ARGUMENT. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_cat_list(zurin_handle handle,
                                                        void *dest,
                                                        uint32_t *size);
/** Copies the group table (zurin_named_entry[]); results as above. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_group_list(zurin_handle handle,
                                                          void *dest,
                                                          uint32_t *size);
/** Copies the vendor table (zurin_named_entry[]); results as above. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_vendor_list(zurin_handle handle,
                                                           void *dest,
                                                           uint32_t *size);
/** Copies the application table (zurin_app_entry[]); results as above. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_app_list(zurin_handle handle,
                                                        void *dest,
                                                        uint32_t *size);
/** Copies the trusted-vendor table (zurin_named_entry[]); results as above,
 *  with the null-`dest` rule of this list: a null `dest` always answers
 *  RESULT_BUFFER_TOO_SMALL, and *size is then written without being read. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL
zurin_get_trusted_vendor_list(zurin_handle handle, void *dest, uint32_t *size);

/** Writes the name of category `cat_id` into `name` (63 bytes written).
 *  @return RESULT_OK; RESULT_NOT_FOUND (nothing written);
 *          RESULT_INVALID_ARGUMENT. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_catname_byid(zurin_handle handle,
                                                            uint32_t cat_id,
                                                            char *name);
/** Writes the name of group `group_id` into `name`; results as above. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL
zurin_get_groupname_byid(zurin_handle handle, uint32_t group_id, char *name);
/** Writes the name of vendor `vendor_id` into `name`; results as above. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL
zurin_get_vendorname_byid(zurin_handle handle, uint32_t vendor_id, char *name);

/** Writes application `app_id`'s name (127 bytes written) and its two
 *  attributes, handed out as stored.
 *  @return RESULT_OK; RESULT_NOT_FOUND (nothing written);
 *          RESULT_INVALID_ARGUMENT (any of the three outputs null). */
ZURIN_CHECK ZURIN_API int ZURIN_CALL
zurin_get_appinfo_byid(zurin_handle handle, uint32_t app_id, char *name,
                       uint32_t *attribute1, uint32_t *attribute2);

/** Writes the group of category `cat_id`: the first group entry of the
 *  group-membership record that lists it. The walk takes at most as many
 *  group entries as the group table holds and stops at an entry that would
 *  run past the end of the record.
 *  @return RESULT_OK; RESULT_NOT_FOUND (nothing written);
 *          RESULT_INVALID_ARGUMENT. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_groupid_bycatid(
    zurin_handle handle, uint32_t cat_id, uint32_t *group_id);

/** Writes the version of the trusted-vendor data: major = word >> 16,
 *  minor = word & 0xFFFF.
 *  @return RESULT_OK; RESULT_NOT_FOUND when the database has no
 *          trusted-vendor version record, or one shorter than the four bytes
 *          of a version word; RESULT_INVALID_ARGUMENT. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_trusted_vendor_version(
    zurin_handle handle, uint32_t *major, uint32_t *minor);

/** Reads the version word at bytes 4 to 7 of the file at `path` and writes
 *  its major and minor. Needs no handle. The header is not validated: any
 *  file of at least 32 bytes answers, a delta file included.
 *  Only the first 32 bytes are read, and the file is closed on every path.
 *  @return RESULT_OK; RESULT_IO_ERROR (cannot be opened or read, not a
 *          regular file (a directory, FIFO or device, refused without
 *          blocking), or shorter than 32 bytes; nothing written);
 *          RESULT_INVALID_ARGUMENT. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_sigversion(const char *path,
                                                          uint32_t *major,
                                                          uint32_t *minor);

/* ---------------------------------------------------------------------------
 * Identification
 * ------------------------------------------------------------------------- */

/** Finds the application of a 16-byte file digest in the application-digest
 *  table, which the signature file stores sorted by its bytes compared as
 *  unsigned values; the search takes time logarithmic in the table's size
 *  (interpolation steps, then binary search). Of equal digests the first
 *  entry answers; a table out of order can make digests it holds miss.
 *  @return RESULT_OK with *app_id written; RESULT_NOT_FOUND
 *          (*app_id untouched); RESULT_INVALID_ARGUMENT. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_appid(zurin_handle handle,
                                                     const uint8_t *digest,
                                                     uint32_t *app_id);

/** Tells whether the MD5 digest of the `length` bytes at `subject` is in the
 *  trusted-subject table. The bytes are hashed exactly as passed (no case or
 *  encoding change; a NUL counts only if `length` counts it). A null
 *  `subject` with `length` 0 stands for the empty string.
 *  @return RESULT_OK (trusted); RESULT_NOT_FOUND;
 *          RESULT_INVALID_ARGUMENT (null `subject` with `length` > 0). */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_is_subject_trusted(
    zurin_handle handle, const void *subject, uint32_t length);

/** As zurin_is_subject_trusted(), and writes the trusted vendor id of the
 *  first matching entry. Writes 0 to *vendor_id before searching, so a miss
 *  leaves 0 there. A null `subject` is refused whatever `length` is.
 *  @return RESULT_OK; RESULT_NOT_FOUND (*vendor_id = 0);
 *          RESULT_INVALID_ARGUMENT (nothing written). */
ZURIN_CHECK ZURIN_API int ZURIN_CALL
zurin_get_trusted_vendor_id(zurin_handle handle, const void *subject,
                            uint32_t length, uint32_t *vendor_id);

/** Names an application from its version information.
 *
 *  The MD5 digest of `digest_src` must be in the version digest table and the
 *  first `key_len` bytes of `key` must match a version key; the four strings
 *  are looked up in their tables (a string that matches nothing stands as id
 *  0). The version rules that carry the matched digest and key ids and whose
 *  non-zero string ids all agree are the survivors; the answer is the
 *  application id of the last survivor, or of the first survivor when the
 *  last one's four string ids sum (wrapping, as a signed 32-bit value) to -99
 *  or less.
 *
 *  @param string1..string4  NUL-terminated strings, compared byte for byte.
 *                           Which fields they carry is agreed between the
 *                           host and the producer of the database; the
 *                           sample and the zurin program take string1 as
 *                           the product name, string2 the company name,
 *                           string3 the original file name and string4 the
 *                           file version.
 *  @param digest_src        bytes whose MD5 is looked up; never null, even
 *                           when `digest_len` is 0.
 *  @param key, key_len      key bytes; `key` may be null only when `key_len`
 *                           is 0 (which matches the first key entry).
 *                           `key_len` above 20, the width of a stored key, is
 *                           refused.
 *  @param app_id            receives the answer; set to 0 before any lookup,
 *                           so every result but INVALID_ARGUMENT leaves a
 *                           defined value there.
 *  @return RESULT_OK with *app_id written (0 when no rule survives but
 *          `string2` matched an entry of its table);
 *          RESULT_NOT_FOUND (*app_id = 0): the digest or the key is not
 *          in its table, or no rule survives and `string2` matched nothing;
 *          RESULT_INVALID_ARGUMENT (nothing written);
 *          RESULT_NO_MEMORY (*app_id = 0): no memory for the candidates.
 *  A stored string whose field holds no NUL never matches. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_get_appid_from_versioninfo(
    zurin_handle handle, const char *string1, const char *string2,
    const char *string3, const char *string4, const void *digest_src,
    uint32_t digest_len, const void *key, uint32_t key_len, uint32_t *app_id);

/* ---------------------------------------------------------------------------
 * Update
 * ------------------------------------------------------------------------- */

/** Applies the delta file at `delta_path` to the signature file at
 *  `sig_path` and writes the new signature file to `out_path` (created or
 *  emptied first). The inputs are only read, each whole into memory. The
 *  result is written as it comes: this call replaces nothing, so it does not
 *  check that the result is itself a valid signature file.
 *  @return RESULT_OK;
 *          RESULT_INVALID_ARGUMENT  a path is null, or `out_path`
 *                                   exists and is the same file (device
 *                                   and inode) as an input (refused
 *                                   before anything is created or
 *                                   emptied); an `out_path` that does
 *                                   not exist is no input, so it is
 *                                   created, and an input at that path
 *                                   is then missing: RESULT_IO_ERROR;
 *          RESULT_IO_ERROR          `out_path` cannot be created, an
 *                                   input cannot be read, is not a
 *                                   regular file, is empty or is 4 GiB
 *                                   or larger, or the output cannot be
 *                                   written (a failure to flush it when
 *                                   it is closed included);
 *          RESULT_BAD_FORMAT        an input has the wrong magic, is 32
 *                                   bytes or shorter, or fails its
 *                                   checksum; the delta is for another
 *                                   base version (the one printed
 *                                   message); or it cannot be applied
 *                                   (memory for it included).
 *  The checks run in that order: the output is opened first, the delta only
 *  once the signature file has passed, the version after the delta's
 *  checksum. After a failure `out_path` may exist, empty or partly written.
 *  errno: after RESULT_IO_ERROR it holds the error of the system call that
 *  failed (ENOENT, EACCES, ENOSPC, EDQUOT, EFBIG, EIO, ...), so that a host
 *  can tell a full disk from a missing file; after any other result, and
 *  after every other function of this header, errno is unspecified. */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_sig_patch(const char *sig_path,
                                                     const char *delta_path,
                                                     const char *out_path);

/** Applies the delta files named in `delta_names`, in order, to the signature
 *  file at `sig_path`, replacing it after each one through the temporary file
 *  "<delta_dir>/_delta_tmp". `delta_names` is a list of NUL-terminated names
 *  closed by an empty name ("a\0b\0\0"); each delta's path is
 *  "<delta_dir>/<name>". The directory and the name are joined as they
 *  stand, so a `delta_dir` ending in '/' yields a doubled separator. Composed
 *  paths are limited to 259 characters.
 *
 *  Every step's result is checked (magic, more than 32 bytes, checksum)
 *  before it replaces the signature file; an empty result never does. The
 *  temporary file is synced to disk, takes the permission bits of the
 *  signature file, and replaces it with one atomic rename, after which the
 *  signature file's directory is synced: at every moment the signature file
 *  is either its state before the step or the checked result, and a crash
 *  leaves one of the two. Something other than a regular file of one link at
 *  the temporary path (a symbolic link, a FIFO, a hard link) is not written
 *  through: the step fails. The temporary file and the signature file must be
 *  on one file system.
 *
 *  A `sig_path` that is a symbolic link is not followed for the replacement:
 *  the rename replaces the link itself with a regular file, and the link's
 *  target keeps the old version. Pass the target's path (realpath()) when
 *  the signature file is reached through a link.
 *  @return RESULT_OK (an empty list touches no file and composes no
 *                    path, whatever `delta_dir` is);
 *          RESULT_INVALID_ARGUMENT  an argument is null, or a composed
 *                                   path would exceed 259 characters
 *                                   (found before any file is touched);
 *          RESULT_PATCH_FAILED      a delta could not be applied, or its
 *                                   result failed the check; the
 *                                   signature file holds the result of
 *                                   the names before it, and the names
 *                                   after it are not looked at;
 *          RESULT_IO_ERROR          the rename failed (the signature file
 *                                   holds the result of the names
 *                                   before this one), or syncing the
 *                                   directory after it failed (it holds
 *                                   this name's result, perhaps not yet
 *                                   on disk). */
ZURIN_CHECK ZURIN_API int ZURIN_CALL zurin_sig_patch_bulk(
    const char *sig_path, const char *delta_dir, const char *delta_names);

#ifdef __cplusplus
}
#endif

#endif /* ZURIN_H */
