/*
 * Puts errno values into short lower-case phrases that read well after a file name, and fails with
 * them. Common errors have wording of their own; the rest use the C library's text.
 */
#include "system_reason.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "failure.h"

namespace zurin::cli {

std::string system_reason(int error) {
  switch (error) {
    case ENOENT: return "no such file";
    case ENOTDIR: return "no such file (a part of the path is not a directory)";
    case EACCES:
    case EPERM: return "permission denied";
    case ELOOP: return "too many levels of symbolic links";
    case ENAMETOOLONG: return "the path is too long";
    case EISDIR: return "is a directory";
    case EEXIST: return "exists";
    case ENOSPC: return "no space left on device";
    case EDQUOT: return "disk quota exceeded";
    case EFBIG: return "file too large (over the file size limit, ulimit -f)";
    case EROFS: return "the file system is read-only";
    case EIO: return "input/output error";
    case EXDEV: return "on another file system";
    default: {
      // The copy matters: strerror may reuse its buffer on a later call.
      std::string text = std::strerror(error);
      if (!text.empty())
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

void fail_system(const std::string& path, int error) {
  // The number is passed along with the words, so the failure carries both.
  fail_file(path, system_reason(error), error);
}

}  // namespace zurin::cli
