// Storing a reference record so that the file never holds anything but its
// old content or the new record, whatever fails and whenever the run or the
// machine stops. There are two ways, and the first that fits is taken.
//
// Replace, for a new file and for a regular file that a new file can stand
// in for whole (one link, no symbolic link, no extended attributes, an owner
// and group the run can keep):
//
//   [no file] -create-> [.sidtrack-XXXXXXXX] -write, sync, close-> [written]
//   -rename-> [target is the new file] -sync folder-> [durable]
//
//   Signals that would end the run are held from the create to the rename
//   or the unlink that undoes it, so the hidden file never outlives a run
//   that is asked to stop. A failure in any step unlinks it and leaves the
//   target as it was. Only a crash (SIGKILL, power loss) before the rename
//   can leave the hidden file; the target is whole either way.
//
// In place, for everything else a write may reach (hard links, a name that
// is a symbolic link, extended attributes or an ACL, another user's file
// whose owner the run cannot keep, a folder that takes no new file, a
// rename refused):
//
//   [old] -lock, read all-> [old, held in memory] -write record padded with
//   blanks to the old length-> [new record + blanks] -sync, cut, sync->
//   [new record]
//
//   The lock is taken before any signal is held, so a busy lock is waited
//   for in a way that Ctrl-C ends. The write is one buffer from offset 0;
//   a field read stops at a blank, so from the moment it lands the file
//   reads as the new record, before and after the cut, and a crash at any
//   point leaves the old file whole or a file that reads as the new record.
//   A failed write, sync or cut writes the old bytes back, cuts the file to
//   its old length (0 for an empty one) and syncs it. A file too long to
//   hold in memory is refused and never touched.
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
#include <sys/xattr.h>
#include <unistd.h>

#include "reference/reference.hpp"
#include "reference/storage_calls.hpp"

namespace sidtrack {

namespace {
int create_file(int folder_fd, const char* name, int flags, unsigned mode) {
  return ::openat(folder_fd, name, flags, static_cast<mode_t>(mode));
}
}  // namespace

storage_calls storage = {create_file, ::fsync, ::close, ::renameat, ::ftruncate};

namespace {

// A path in a fixed buffer; appending past PATH_MAX makes it invalid.
class path {
 public:
  bool append(std::string_view part) {
    if (part.size() >= sizeof text_ - size_) return false;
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

  // Everything before the last '/', keeping a lone leading one; "." for none.
  std::string_view folder() const {
    const std::size_t slash = view().rfind('/');
    if (slash == std::string_view::npos) return ".";
    return view().substr(0, slash == 0 ? 1 : slash);
  }

 private:
  char text_[PATH_MAX] = {};
  std::size_t size_ = 0;
};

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

// The signals whose default action ends the run, held while a file is in
// between so that they act only once the folder and the file are tidy
// again. Not held: SIGKILL and SIGSTOP, which cannot be; the faults, which a
// hold would turn into a hang; the signals whose default is to stop or to do
// nothing; and SIGXFSZ, which is ignored instead, so that a write past the
// file size limit fails with EFBIG and is reported, and no held SIGXFSZ ends
// the run once the signals are released.
// (Plain calls, not a guard object: a destructor here would drag the C++
// exception runtime, and its 72 KiB pool, into a program that never throws.)
struct held_signals {
  sigset_t mask;
  struct sigaction file_size_action;
};

held_signals hold_signals() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGKILL, SIGSTOP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXFSZ,
                  SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigdelset(&set, sig);
  }
  held_signals held{};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &held.file_size_action);
  ::sigprocmask(SIG_BLOCK, &set, &held.mask);
  return held;
}

void release_signals(const held_signals& held) {
  ::sigaction(SIGXFSZ, &held.file_size_action, nullptr);
  ::sigprocmask(SIG_SETMASK, &held.mask, nullptr);
}

// Whether the file has extended attributes (an ACL among them), which a new
// file would not have. A file system without them has none; where the
// question cannot be asked, the answer is yes, so that the file goes in place.
bool has_extended_attributes(int folder_fd, const char* name) {
  path file;
  if (folder_fd != AT_FDCWD && *name != '/') {
    char number[16];
    const auto [end, ec] = std::to_chars(number, number + sizeof number, folder_fd);
    if (!file.append("/proc/self/fd/") || !file.append({number, end}) || !file.append("/")) {
      return true;
    }
  }
  if (!file.append(name)) return true;
  const ssize_t size = ::llistxattr(file.c_str(), nullptr, 0);
  return size != 0 && !(size < 0 && errno == ENOTSUP);
}

// ---------------------------------------------------------------------------
// In place.

// Takes the exclusive lock that every in-place store takes, so that runs
// storing at once never mix their records. No signal is held yet: while
// another program holds the lock, Ctrl-C ends the wait and the run.
void lock(int fd, const store_notice& notice) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    return;  // where locks are not supported, go on without one
  }
  if (notice.lock_busy != nullptr) notice.lock_busy(notice.context);
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
}

struct file_bytes {
  char bytes[IN_PLACE_LIMIT];
  std::size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

enum class read_outcome { whole, too_long, failed };

// Reads the whole file into `old`.
read_outcome read_whole(int fd, file_bytes& old) {
  const auto read_at = [fd](char* into, std::size_t size, std::size_t offset) {
    ssize_t n;
    while ((n = ::pread(fd, into, size, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
    }
    return n;
  };
  for (;;) {
    const ssize_t n = read_at(old.bytes + old.size, sizeof old.bytes - old.size, old.size);
    if (n < 0) return read_outcome::failed;
    if (n == 0) return read_outcome::whole;
    old.size += static_cast<std::size_t>(n);
    if (old.size == sizeof old.bytes) {
      char more;
      const ssize_t extra = read_at(&more, 1, old.size);
      if (extra < 0) return read_outcome::failed;
      return extra == 0 ? read_outcome::whole : read_outcome::too_long;
    }
  }
}

// The new record, padded with blanks to the old length, then synced and
// cut to the record; on any failure the old bytes go back. Signals are held
// by the caller.
bool rewrite(int fd, const file_bytes& old, std::string_view text) {
  file_bytes image;
  image.size = text.size() > old.size ? text.size() : old.size;
  std::memcpy(image.bytes, text.data(), text.size());
  std::memset(image.bytes + text.size(), ' ', image.size - text.size());

  const off_t length = static_cast<off_t>(text.size());
  if (write_all_at(fd, image.view(), 0) && storage.fsync(fd) == 0 &&
      storage.ftruncate(fd, length) == 0 && storage.fsync(fd) == 0) {
    return true;
  }
  write_all_at(fd, old.view(), 0);
  storage.ftruncate(fd, static_cast<off_t>(old.size));
  storage.fsync(fd);
  return false;
}

// Opens the file with `open_flags` added (O_CREAT for a file that may not
// exist yet, O_NOFOLLOW where the name must not be a link) and rewrites it
// where it is.
store_result write_in_place(int folder_fd, const char* name, int open_flags,
                            const crossing_data& record, const store_notice& notice) {
  const int fd = ::openat(folder_fd, name, O_RDWR | O_CLOEXEC | O_NOCTTY | open_flags, 0666);
  if (fd < 0) return store_result::cant_open;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return store_result::cant_open;
  }
  lock(fd, notice);

  file_bytes old;
  const read_outcome read = read_whole(fd, old);
  if (read != read_outcome::whole) {
    ::close(fd);
    return read == read_outcome::too_long ? store_result::too_large : store_result::cant_write;
  }
  const record_text text = format_record(record);
  const held_signals held = hold_signals();
  const bool rewritten = rewrite(fd, old, text.view());
  const bool closed = storage.close(fd) == 0;  // also releases the lock
  release_signals(held);
  return rewritten && closed ? store_result::stored : store_result::cant_write;
}

// ---------------------------------------------------------------------------
// Replace.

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

// Writes the record to fd, syncs it and closes it; true only if every step
// succeeded.
bool write_and_close(int fd, const crossing_data& record) {
  bool ok = write_all_at(fd, format_record(record).view(), 0);
  if (ok && storage.fsync(fd) != 0) ok = false;
  if (storage.close(fd) != 0) ok = false;
  return ok;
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

enum class beside_outcome { renamed, failed, not_created, not_the_same, rename_refused };

// Gives the new file the old one's owner and group, where they differ from
// what it got; false when the run may not.
bool keep_owner(int fd, const struct stat& existing) {
  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  if (made.st_uid == existing.st_uid && made.st_gid == existing.st_gid) return true;
  return ::fchown(fd, existing.st_uid, existing.st_gid) == 0;
}

// Writes the record to a new file beside the target and renames it over
// the target; a file that is not renamed is removed again. Signals are held
// by the caller.
beside_outcome write_beside(int folder_fd, const path& target, const struct stat* existing,
                            const crossing_data& record, int& error) {
  path temporary;
  const int fd = create_temporary(folder_fd, target.folder(), temporary);
  if (fd < 0) {
    error = errno;
    return beside_outcome::not_created;
  }
  if (existing != nullptr && !keep_owner(fd, *existing)) {
    storage.close(fd);
    ::unlinkat(folder_fd, temporary.c_str(), 0);
    return beside_outcome::not_the_same;
  }
  // After the owner: a change of owner clears the set-user-ID bits.
  const mode_t mode = existing != nullptr ? existing->st_mode & 07777 : new_file_mode();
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

// A new file, or a regular file that a new one can stand in for: write a
// new file beside it and rename it over the target, so that the target
// holds either its old record or the new one. The new file is the old one
// in mode (never readable by more people, as it starts at 0600), owner and
// group. Where that cannot be done, the file is written in place.
store_result replace(int folder_fd, const char* name, const struct stat* existing,
                     const crossing_data& record, const store_notice& notice) {
  path target;
  if (!target.append(name)) return store_result::cant_open;
  if (target.view().ends_with('/')) return store_result::cant_open;  // names a folder

  int error = 0;
  const held_signals held = hold_signals();
  const beside_outcome outcome = write_beside(folder_fd, target, existing, record, error);
  release_signals(held);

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
    case beside_outcome::not_the_same:
    case beside_outcome::rename_refused:
      break;
  }
  const int flags = O_NOFOLLOW | (existing == nullptr ? O_CREAT : 0);
  return write_in_place(folder_fd, name, flags, record, notice);
}

// A device or a FIFO has no content to keep: write it where it is.
store_result write_device(int folder_fd, const char* name, const crossing_data& record) {
  const int fd = ::openat(folder_fd, name, O_WRONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return store_result::cant_open;
  output_sink device;
  device.fd = fd;
  write_crossing_data(device, record);
  const bool ok = flush(device);
  return ::close(fd) == 0 && ok ? store_result::stored : store_result::cant_write;
}

}  // namespace

store_result store_crossing_data(int folder_fd, const char* name, const crossing_data& record,
                                 store_notice notice) {
  if (*name == '\0') return store_result::cant_open;
  // The process's own streams are never replaced, truncated or unlinked.
  static constexpr int STANDARD_STREAMS[] = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
  if (own_stream(folder_fd, name, STANDARD_STREAMS) >= 0) return store_result::cant_open;

  struct stat status {};
  if (::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? replace(folder_fd, name, nullptr, record, notice)
                           : store_result::cant_open;
  }
  // A symbolic link is left to the kernel to follow, with its protections,
  // and what it reaches is written through it; the link stays a link.
  const bool link = S_ISLNK(status.st_mode);
  if (link && ::fstatat(folder_fd, name, &status, 0) != 0) {
    return errno == ENOENT ? write_in_place(folder_fd, name, O_CREAT, record, notice)
                           : store_result::cant_open;
  }
  if (S_ISDIR(status.st_mode)) return store_result::cant_open;
  if (!S_ISREG(status.st_mode)) return write_device(folder_fd, name, record);
  // Write-protected for us: as an open for writing would be refused, so is
  // the store, and nothing changes (root passes, as its open would).
  if (::faccessat(folder_fd, name, W_OK, AT_EACCESS) != 0) return store_result::cant_open;
  if (link) return write_in_place(folder_fd, name, 0, record, notice);
  if (status.st_nlink > 1 || has_extended_attributes(folder_fd, name)) {
    return write_in_place(folder_fd, name, O_NOFOLLOW, record, notice);
  }
  return replace(folder_fd, name, &status, record, notice);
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
