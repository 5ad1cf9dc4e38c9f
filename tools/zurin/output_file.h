// Writing the files commands produce (build, dump -o, diff, patch, keygen,
// publish, fetch): the bytes go to a new file beside the target, are flushed
// to the disk, the new file is renamed onto the target, and the folder is
// synced, so that the target is either what it was or the whole new file,
// never a part of it, also after a crash. A failure on any path removes the
// new file and leaves the target as it was.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zurin::cli {

// A file being written beside `target`, created private (mode 0600), and
// removed when it goes away unless it was renamed onto the target. Every
// failure throws Failure naming the target and the reason in words.
class ReplacementFile {
 public:
  explicit ReplacementFile(const std::string& target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  const std::string& path() const { return path_; }
  const std::string& target() const { return target_; }

  void write(std::span<const uint8_t> bytes);
  void write(std::string_view bytes);
  void set_mode(mode_t mode);
  // The owner, group and permission bits of `like` (see copy_attributes).
  void take_attributes(const struct stat& like);
  // The bits a plain creation would give (0666 less the umask), or those of
  // the file at the target when there is one, with its owner and group.
  void take_target_attributes();

  // Flushes the data to the disk and closes the file.
  void finish();
  // Renames the finished file onto the target; the caller syncs the folder.
  void rename_onto_target();
  // finish, rename_onto_target, and the folder synced.
  void commit();

 private:
  std::string target_;
  std::string path_;
  int fd_ = -1;
  bool renamed_ = false;
};

// Gives the open file `fd` the owner, group and permission bits of `like`,
// as far as this process may: as root all three; otherwise the group when
// the caller belongs to it, and the bits. Throws Failure naming `path` when
// the bits cannot be set.
void copy_attributes(int fd, const struct stat& like, const std::string& path);

// Makes the finished file at `from` the file at `to` (same folder or file
// system): its data synced, renamed, the folder synced. `like`, when given,
// lends it its owner, group and bits first.
void install_file(const std::string& from, const std::string& to, const struct stat* like);

// Replaces `path` with `bytes`, the new file with permission bits `mode`.
void write_file_atomically(const std::string& path, std::string_view bytes, mode_t mode);

// fsync of a folder; Failure when it fails (a file system that cannot sync
// folders is let be).
void sync_directory(const std::string& dir);

// The file that replacing `path` must replace: `path`, or the target of
// `path` when it is a symbolic link, so that the link stays a link.
std::string file_behind(const std::string& path);

std::string directory_of(const std::string& path);
std::string base_name(const std::string& path);

// Throws Failure: exit status 2 when `path` names one of `inputs` (which
// the rename would replace). A command makes this check before it does any
// work.
void refuse_output_over_inputs(const std::string& path, const std::vector<std::string>& inputs);

// The output of build, dump -o and diff. Throws Failure naming `path` and
// the reason: exit status 3 when the file cannot be written, 2 when `path`
// names one of `inputs`. A new file gets the permissions a plain creation
// gives; a file that is replaced keeps its own, and its owner and group.
void write_output_file(const std::string& path, std::span<const uint8_t> bytes,
                       const std::vector<std::string>& inputs);

// The same, for output made piece by piece: `produce` is called once, with a
// function that appends a piece to the new file.
using WritePiece = std::function<void(std::span<const uint8_t>)>;
void write_output_file(const std::string& path, const std::vector<std::string>& inputs,
                       const std::function<void(const WritePiece&)>& produce);

}  // namespace zurin::cli
