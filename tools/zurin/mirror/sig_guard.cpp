#include "mirror/sig_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "checked_input.h"
#include "failure.h"
#include "mirror/signature_header.h"
#include "output_file.h"

namespace zurin::mirror {
namespace {

void check_link_target(const std::string& sig, const std::string& target) {
  struct stat st {};
  if (::lstat(sig.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return;
  if (::stat(target.c_str(), &st) != 0) {
    if (errno == ENOENT) return;
    cli::fail_system(target, errno);
  }
  const bool database =
      S_ISREG(st.st_mode) &&
      signature_version(cli::read_file_start(target, kSignatureProbeSize)).has_value();
  if (!database) {
    cli::fail_file(sig, "is a symbolic link to " + target +
                            ", which is not a signature database; refused, left as it is");
  }
}

// As root: the folder's owner is root or SIG's owner, and neither its group
// nor everyone may write it.
void check_folder(const std::string& folder, uid_t sig_owner) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) cli::fail_system(folder, errno);
  std::string why;
  if (st.st_uid != 0 && st.st_uid != sig_owner) {
    why = "belongs to user " + std::to_string(st.st_uid) + ", who does not own the database";
  } else if ((st.st_mode & S_IWOTH) != 0) {
    why = "can be written by everyone";
  } else if ((st.st_mode & S_IWGRP) != 0) {
    why = "can be written by group " + std::to_string(st.st_gid);
  }
  if (!why.empty()) {
    cli::fail_file(folder, "the folder of the database " + why +
                               ": a fetch as root refuses it, as such a user could point it at "
                               "any file; nothing changed");
  }
}

}  // namespace

void check_sig_is_ours(const std::string& sig, const std::string& target) {
  check_link_target(sig, target);
  if (::geteuid() != 0) return;
  struct stat st {};
  // A database that does not exist yet will be root's; its folder's owner
  // is then the one other user who may write there.
  uid_t owner = 0;
  if (::stat(target.c_str(), &st) == 0) {
    owner = st.st_uid;
  } else if (::stat(cli::directory_of(target).c_str(), &st) == 0) {
    owner = st.st_uid;
  }
  check_folder(cli::directory_of(sig), owner);
  if (cli::directory_of(target) != cli::directory_of(sig)) {
    check_folder(cli::directory_of(target), owner);
  }
}

}  // namespace zurin::mirror
