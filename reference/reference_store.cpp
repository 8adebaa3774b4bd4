#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <stdio.h>  // renameat
#include <sys/stat.h>
#include <unistd.h>

#include "reference/reference.hpp"
#include "reference/storage_calls.hpp"

namespace sidtrack {

namespace {
int create_file(int folder_fd, const char* name, int flags, unsigned mode) {
  return ::openat(folder_fd, name, flags, static_cast<mode_t>(mode));
}
}  // namespace

storage_calls storage = {create_file, ::fsync, ::close, ::renameat};

namespace {

// A path in a fixed buffer; appending past PATH_MAX makes it invalid.
class path {
 public:
  bool append(std::string_view part) {
    if (part.size() >= sizeof text_ - size_) {
      valid_ = false;
      return false;
    }
    std::memcpy(text_ + size_, part.data(), part.size());
    size_ += part.size();
    text_[size_] = '\0';
    return true;
  }
  void truncate(std::size_t size) {
    size_ = size;
    text_[size_] = '\0';
  }
  const char* c_str() const { return text_; }
  std::string_view view() const { return {text_, size_}; }
  bool valid() const { return valid_; }

  // Everything before the last '/', keeping a lone leading one; "." for none.
  std::string_view folder() const {
    const std::size_t slash = view().rfind('/');
    if (slash == std::string_view::npos) return ".";
    return view().substr(0, slash == 0 ? 1 : slash);
  }

 private:
  char text_[PATH_MAX] = {};
  std::size_t size_ = 0;
  bool valid_ = true;
};

// Follows symbolic links from `name` to the file that a write would reach,
// which may not exist yet. Returns 0 with its status in `status`, ENOENT when
// it does not exist, or another errno.
int resolve_target(int folder_fd, const char* name, path& target, struct stat& status) {
  if (!target.append(name)) return ENAMETOOLONG;
  for (int hop = 0; hop < 40; ++hop) {  // the kernel's own limit
    if (::fstatat(folder_fd, target.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (!S_ISLNK(status.st_mode)) return 0;

    char link[PATH_MAX];
    const ssize_t n = ::readlinkat(folder_fd, target.c_str(), link, sizeof link);
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) == sizeof link) return ENAMETOOLONG;
    const std::string_view content(link, static_cast<std::size_t>(n));

    if (content.starts_with('/')) {
      target.truncate(0);
    } else {
      // Relative to the folder that holds the link.
      const std::size_t slash = target.view().rfind('/');
      target.truncate(slash == std::string_view::npos ? 0 : slash + 1);
    }
    if (!target.append(content)) return ENAMETOOLONG;
  }
  return ELOOP;
}

// Writes the record to fd and closes it; true only if every step succeeded.
bool write_and_close(int fd, const crossing_data& record, bool sync) {
  output_sink file;
  file.fd = fd;
  write_crossing_data(file, record);
  bool ok = flush(file);
  if (ok && sync && storage.fsync(fd) != 0) ok = false;
  if (storage.close(fd) != 0) ok = false;
  return ok;
}

// Creates a new file beside the target; -1 with errno set when the folder
// takes none. The mode 0666 is narrowed by the umask as for any new file.
int create_temporary(int folder_fd, std::string_view folder, path& temporary) {
  static uint32_t counter = 0;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  uint32_t seed = static_cast<uint32_t>(now.tv_nsec) ^ (static_cast<uint32_t>(::getpid()) << 12);

  for (int attempt = 0; attempt < 100; ++attempt) {
    seed = seed * 1664525u + 1013904223u + counter++;
    char suffix[8];
    const auto [end, ec] = std::to_chars(suffix, suffix + sizeof suffix, seed, 16);
    temporary.truncate(0);
    if (!temporary.append(folder) || !temporary.append("/.sidtrack-") ||
        !temporary.append({suffix, end})) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = storage.create(folder_fd, temporary.c_str(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

store_result write_in_place(int folder_fd, const path& target, const crossing_data& record,
                            bool sync) {
  const int fd = ::openat(folder_fd, target.c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return store_result::cant_open;
  return write_and_close(fd, record, sync) ? store_result::stored : store_result::cant_write;
}

// A regular file, or none yet: write a new file and rename it over the
// target, so that the target holds either its old record or the new one.
store_result replace(int folder_fd, const path& target, const struct stat* existing,
                     const crossing_data& record) {
  const std::string_view folder = target.folder();
  if (target.view().ends_with('/')) return store_result::cant_open;  // names a folder

  path temporary;
  const int fd = create_temporary(folder_fd, folder, temporary);
  if (fd < 0) {
    // A full disk must not cost the old record, which writing in place would
    // truncate first; a folder that merely takes no new file may be written
    // through the target itself.
    if (errno == ENOSPC || errno == EDQUOT) {
      return existing == nullptr ? store_result::cant_open : store_result::cant_write;
    }
    return write_in_place(folder_fd, target, record, true);
  }

  // A replaced file keeps its permission bits.
  const bool mode_kept = existing == nullptr || ::fchmod(fd, existing->st_mode & 07777) == 0;
  const bool written = write_and_close(fd, record, true);  // closes fd in any case
  if (!mode_kept || !written ||
      storage.renameat(folder_fd, temporary.c_str(), folder_fd, target.c_str()) != 0) {
    ::unlinkat(folder_fd, temporary.c_str(), 0);
    return store_result::cant_write;
  }

  // Make the rename itself durable; the record is safe either way.
  path folder_path;
  if (folder_path.append(folder)) {
    const int dir = ::openat(folder_fd, folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return store_result::stored;
}

}  // namespace

store_result store_crossing_data(int folder_fd, const char* name, const crossing_data& record) {
  if (*name == '\0') return store_result::cant_open;

  path target;
  struct stat status {};
  const int error = resolve_target(folder_fd, name, target, status);
  if (error == ENOENT) return replace(folder_fd, target, nullptr, record);
  if (error != 0 || S_ISDIR(status.st_mode)) return store_result::cant_open;
  if (S_ISREG(status.st_mode)) return replace(folder_fd, target, &status, record);
  // A device or a FIFO has no content to keep: write it where it is.
  return write_in_place(folder_fd, target, record, false);
}

}  // namespace sidtrack
