#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>  // renameat
#include <sys/file.h>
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

// The record as the file holds it. A record is far shorter than the buffer
// (at most about 170 bytes), so nothing is ever flushed from it.
struct record_text {
  output_sink text;
  std::string_view view() const { return {text.buffer, text.size}; }
};

record_text format_record(const crossing_data& record) {
  record_text r;
  write_crossing_data(r.text, record);
  return r;
}

// Writes all of `text` at `offset`; false (errno set) if any write fails.
bool write_all_at(int fd, std::string_view text, off_t offset) {
  while (!text.empty()) {
    const ssize_t n = ::pwrite(fd, text.data(), text.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
    offset += n;
  }
  return true;
}

// Writes the record to fd, syncs it and closes it; true only if every step
// succeeded.
bool write_and_close(int fd, const crossing_data& record) {
  bool ok = write_all_at(fd, format_record(record).view(), 0);
  if (ok && storage.fsync(fd) != 0) ok = false;
  if (storage.close(fd) != 0) ok = false;
  return ok;
}

// The signals that would end the run between creating a file and renaming
// it, or in the middle of rewriting one in place: held while the files are
// in between, so that they act only once the folder is tidy again. With
// SIGXFSZ held, a write past the file size limit fails with EFBIG instead.
// (Plain calls, not a guard object: a destructor here would drag the C++
// exception runtime, and its 72 KiB pool, into a program that never throws.)
sigset_t hold_signals() {
  sigset_t set, old;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) sigaddset(&set, sig);
  ::sigprocmask(SIG_BLOCK, &set, &old);
  return old;
}

void release_signals(const sigset_t& old) { ::sigprocmask(SIG_SETMASK, &old, nullptr); }

// Creates a new file beside the target, mode 0600 until its final mode is
// set; -1 with errno set when the folder takes none.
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
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Rewrites a file where it is, for when it cannot be replaced: the folder
// takes no new file, the file has other names (hard links) that must keep
// seeing one record, or the rename is refused. It never truncates first:
// under an exclusive lock, so that runs storing at once do not interleave,
// the whole record goes in from offset 0, is synced, and only then is the
// file cut to the record's length. A write that fails before any byte is
// written leaves the old bytes as they were; when a write, a sync or the cut
// fails later, the old bytes are put back.
store_result rewrite(int folder_fd, const path& target, const crossing_data& record,
                     bool existing) {
  const int flags = O_CLOEXEC | O_NOCTTY | (existing ? 0 : O_CREAT);
  int fd = ::openat(folder_fd, target.c_str(), O_RDWR | flags, 0666);
  if (fd < 0 && errno == EACCES) fd = ::openat(folder_fd, target.c_str(), O_WRONLY | flags, 0666);
  if (fd < 0) return store_result::cant_open;
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }  // where locks are not supported, go on without one

  // The old bytes, for undoing a write that fails part way (none where the
  // file may be written but not read): the whole file when it is under
  // 4 KiB, as a reference file is, else at least every byte the record
  // covers.
  char old[4096];
  const ssize_t old_size = ::pread(fd, old, sizeof old, 0);
  const record_text text = format_record(record);
  const bool ok = write_all_at(fd, text.view(), 0) && storage.fsync(fd) == 0 &&
                  ::ftruncate(fd, static_cast<off_t>(text.view().size())) == 0 &&
                  storage.fsync(fd) == 0;
  if (!ok && old_size > 0) {
    write_all_at(fd, {old, static_cast<std::size_t>(old_size)}, 0);
    if (static_cast<std::size_t>(old_size) < sizeof old) ::ftruncate(fd, old_size);
    storage.fsync(fd);
  }
  const bool closed = storage.close(fd) == 0;  // also releases the lock
  return ok && closed ? store_result::stored : store_result::cant_write;
}

store_result write_in_place(int folder_fd, const path& target, const crossing_data& record,
                            bool existing) {
  const sigset_t old = hold_signals();
  const store_result result = rewrite(folder_fd, target, record, existing);
  release_signals(old);
  return result;
}

// Makes a rename in the folder durable; the record is safe either way.
void sync_folder(int folder_fd, std::string_view folder) {
  path folder_path;
  if (!folder_path.append(folder)) return;
  const int dir = ::openat(folder_fd, folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// The mode that a new file gets: 0666 less the umask, as for any program.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

enum class beside_outcome { renamed, failed, not_created, rename_refused };

// Writes the record to a new file beside the target and renames it over
// the target; a file that is not renamed is removed again.
beside_outcome write_beside(int folder_fd, const path& target, const struct stat* existing,
                            const crossing_data& record, int& error) {
  path temporary;
  const int fd = create_temporary(folder_fd, target.folder(), temporary);
  if (fd < 0) {
    error = errno;
    return beside_outcome::not_created;
  }
  const mode_t mode = existing != nullptr ? existing->st_mode & 07777 : new_file_mode();
  if (existing != nullptr && (existing->st_uid != ::geteuid() || existing->st_gid != ::getegid())) {
    (void)::fchown(fd, existing->st_uid, existing->st_gid);  // only root may; else ours
  }
  const bool mode_set = ::fchmod(fd, mode) == 0;
  const bool written = write_and_close(fd, record);  // closes fd in any case
  if (mode_set && written &&
      storage.renameat(folder_fd, temporary.c_str(), folder_fd, target.c_str()) == 0) {
    return beside_outcome::renamed;
  }
  error = errno;
  ::unlinkat(folder_fd, temporary.c_str(), 0);
  // A rename refused where a write would work: a sticky folder and another
  // user's file (EPERM), a file mounted on its own (EBUSY).
  const bool refused = mode_set && written && (error == EPERM || error == EBUSY);
  return refused ? beside_outcome::rename_refused : beside_outcome::failed;
}

// A regular file with one name, or none yet: write a new file beside it and
// rename it over the target, so that the target holds either its old record
// or the new one. The new file is the old one in mode (never readable by
// more people, as it starts at 0600) and, where the run may, in owner and
// group.
store_result replace(int folder_fd, const path& target, const struct stat* existing,
                     const crossing_data& record) {
  if (target.view().ends_with('/')) return store_result::cant_open;  // names a folder

  int error = 0;
  const sigset_t old = hold_signals();
  const beside_outcome outcome = write_beside(folder_fd, target, existing, record, error);
  release_signals(old);

  switch (outcome) {
    case beside_outcome::renamed:
      sync_folder(folder_fd, target.folder());
      return store_result::stored;
    case beside_outcome::failed:
      return store_result::cant_write;
    case beside_outcome::not_created:
      // A full disk must not cost the old record; a folder that merely takes
      // no new file may be written through the target itself.
      if (error == ENOSPC || error == EDQUOT) {
        return existing == nullptr ? store_result::cant_open : store_result::cant_write;
      }
      break;
    case beside_outcome::rename_refused:
      break;
  }
  return write_in_place(folder_fd, target, record, existing != nullptr);
}

}  // namespace

store_result store_crossing_data(int folder_fd, const char* name, const crossing_data& record) {
  if (*name == '\0') return store_result::cant_open;
  // The process's own streams are never replaced, truncated or unlinked.
  static constexpr int STANDARD_STREAMS[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  if (own_stream(folder_fd, name, STANDARD_STREAMS) >= 0) return store_result::cant_open;

  path target;
  struct stat status {};
  const int error = resolve_target(folder_fd, name, target, status);
  if (error == ENOENT) return replace(folder_fd, target, nullptr, record);
  if (error != 0 || S_ISDIR(status.st_mode)) return store_result::cant_open;
  if (!S_ISREG(status.st_mode)) {
    // A device or a FIFO has no content to keep: write it where it is.
    const int fd = ::openat(folder_fd, target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return store_result::cant_open;
    output_sink device;
    device.fd = fd;
    write_crossing_data(device, record);
    const bool ok = flush(device);
    return ::close(fd) == 0 && ok ? store_result::stored : store_result::cant_write;
  }
  // Write-protected for us: as an open for writing would be refused, so is
  // the store, and nothing changes (root passes, as its open would).
  if (::faccessat(folder_fd, target.c_str(), W_OK, AT_EACCESS) != 0) return store_result::cant_open;
  if (status.st_nlink > 1) return write_in_place(folder_fd, target, record, true);
  return replace(folder_fd, target, &status, record);
}

int own_stream(int folder_fd, const char* name, std::span<const int> streams) {
  struct stat target {};
  if (*name == '\0' || ::fstatat(folder_fd, name, &target, 0) != 0) return -1;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    struct stat stream {};
    if (::fstat(streams[i], &stream) == 0 && stream.st_dev == target.st_dev &&
        stream.st_ino == target.st_ino) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace sidtrack
