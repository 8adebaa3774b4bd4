// Storing a reference record so that the file never holds anything but its
// old content or the new record, whatever fails and whenever the run or the
// machine stops, and so that no store lets anyone read a file who could not
// read it before. There are two ways, and the first that fits is taken.
//
// Replace, for a new file and for a regular file that a new file can stand
// in for whole (one link, no symbolic link, no extended attributes that the
// run can see, no inode flags that a new file would not get, an owner and
// group the run can keep):
//
//   [no file] -create-> [.sidtrack-XXXXXXXX] -make it the old file's
//   equal, write, sync, close-> [written] -look at the target again,
//   rename-> [target is the new file] -sync folder-> [durable]
//
//   A new file is created as any program creates one (0666 less the umask,
//   or the folder's default ACL) and renamed only where no file has taken
//   the name meanwhile. A replacement starts at 0600, loses any ACL it got
//   from the folder and gets the old file's owner, group and mode; where it
//   cannot be made so, or the target changed while it was written (its
//   inode, links, mode, owner or status change time), the record goes in
//   place instead. Signals that would end the run are held from the create
//   to the rename or the unlink that undoes it, so the hidden file never
//   outlives a run that is asked to stop. A failure in any step unlinks it
//   and leaves the target as it was. Only a crash (SIGKILL, power loss)
//   before the rename can leave the hidden file; the target is whole
//   either way.
//
// In place, for everything else a write may reach (hard links, a name that
// is a symbolic link, extended attributes or an ACL, inode flags, another
// user's file whose owner the run cannot keep, a folder that takes no new
// file, a rename refused, a target that changed):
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
//   hold in memory is refused and never touched. A file that the store
//   itself created (through a symbolic link that named no file yet) is
//   removed again when the store fails; signals are held from its create.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include <fcntl.h>
#include <linux/fs.h>  // FS_IOC_GETFLAGS, FS_IOC_FSGETXATTR
#include <signal.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "reference/reference.hpp"
#include "reference/storage_calls.hpp"

namespace sidtrack {

namespace {
int create_file(int folder_fd, const char* name, int flags, unsigned mode) {
  return ::openat(folder_fd, name, flags, static_cast<mode_t>(mode));
}
int rename_file(int old_folder, const char* old_name, int new_folder, const char* new_name,
                unsigned flags) {
  return ::renameat2(old_folder, old_name, new_folder, new_name, flags);
}
}  // namespace

storage_calls storage = {create_file, ::fsync, ::close, rename_file, ::ftruncate};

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

// "/proc/self/fd/N": the open file `fd`, as a name.
bool append_descriptor(path& name, int fd) {
  char number[16];
  const auto [end, ec] = std::to_chars(number, number + sizeof number, fd);
  return name.append("/proc/self/fd/") && name.append({number, end});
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

// The signals whose default action ends the run, held while a file is in
// between so that they act only once the folder and the file are tidy
// again. Not held: SIGKILL and SIGSTOP, which cannot be; the faults, which a
// hold would turn into a hang; the signals whose default is to stop or to do
// nothing; and SIGXFSZ, which is ignored instead, so that a write past the
// file size limit fails with EFBIG and is reported, and no held SIGXFSZ ends
// the run once the signals are released.
//
// The mask is set with the system call itself, in the kernel's 64-bit form:
// the C library's sigprocmask silently leaves out signals 32 and 33, which
// it keeps for its threads. The run has one thread, so holding them there
// takes nothing from the library.
// (Plain calls, not a guard object: a destructor here would drag the C++
// exception runtime, and its 72 KiB pool, into a program that never throws.)
using kernel_sigset = std::uint64_t;  // bit N-1 is signal N, 1 to 64

struct held_signals {
  kernel_sigset mask;
  struct sigaction file_size_action;
};

kernel_sigset ending_signals() {
  kernel_sigset set = ~kernel_sigset{0};
  for (int sig : {SIGKILL, SIGSTOP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXFSZ,
                  SIGCHLD, SIGCONT, SIGURG, SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU}) {
    set &= ~(kernel_sigset{1} << (sig - 1));
  }
  return set;
}

void set_kernel_mask(int how, const kernel_sigset* set, kernel_sigset* old) {
  ::syscall(SYS_rt_sigprocmask, how, set, old, sizeof(kernel_sigset));
}

held_signals hold_signals() {
  held_signals held{};
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, &held.file_size_action);
  const kernel_sigset set = ending_signals();
  set_kernel_mask(SIG_BLOCK, &set, &held.mask);
  return held;
}

void release_signals(const held_signals& held) {
  ::sigaction(SIGXFSZ, &held.file_size_action, nullptr);
  set_kernel_mask(SIG_SETMASK, &held.mask, nullptr);
}

// Whether the file has extended attributes (an ACL among them) that the run
// can see, which a new file would not have. A file system without them has
// none; where the question cannot be asked, the answer is yes, so that the
// file goes in place. (Attributes of the trusted namespace are hidden from
// a run without CAP_SYS_ADMIN: to such a run they do not exist.)
bool has_extended_attributes(int folder_fd, const char* name) {
  path file;
  if (folder_fd != AT_FDCWD && *name != '/') {
    if (!append_descriptor(file, folder_fd) || !file.append("/")) return true;
  }
  if (!file.append(name)) return true;
  const ssize_t size = ::llistxattr(file.c_str(), nullptr, 0);
  return size != 0 && !(size < 0 && errno == ENOTSUP);
}

// The inode flags that chattr(1) sets (no atime updates, synchronous
// writes, no dump and the rest) and the project of a file, where the file
// system keeps them.
struct inode_flags {
  bool kept = false;  // the file system answers FS_IOC_GETFLAGS
  unsigned flags = 0;
  bool project_kept = false;  // ... and FS_IOC_FSGETXATTR
  unsigned project = 0;

  bool operator==(const inode_flags&) const = default;
};

inode_flags flags_of(int fd) {
  inode_flags result;
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    result.kept = true;
    result.flags = static_cast<unsigned>(flags) & FS_FL_USER_MODIFIABLE;
  }
  struct fsxattr attributes {};
  if (::ioctl(fd, FS_IOC_FSGETXATTR, &attributes) == 0) {
    result.project_kept = true;
    result.project = attributes.fsx_projid;
  }
  return result;
}

// A regular file as the store found it.
struct existing_file {
  struct stat status;
  inode_flags flags;
};

// The inode flags of the regular file `name`, read through a descriptor
// opened for reading or, for a file the run may only write, for writing
// (neither changes it); false when it is no longer the file that `status`
// describes or cannot be opened.
bool read_flags(int folder_fd, const char* name, existing_file& file) {
  int fd = -1;
  for (int mode : {O_RDONLY, O_WRONLY}) {
    fd = ::openat(folder_fd, name, mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0 || errno != EACCES) break;
  }
  if (fd < 0) return false;
  struct stat now {};
  const bool same = ::fstat(fd, &now) == 0 && now.st_dev == file.status.st_dev &&
                    now.st_ino == file.status.st_ino;
  if (same) file.flags = flags_of(fd);
  ::close(fd);
  return same;
}

// ---------------------------------------------------------------------------
// In place.

// Takes the exclusive lock that every in-place store takes, so that runs
// storing at once never mix their records. While another program holds the
// lock, no signal is held (those of `held` are let go for the wait and held
// again after it), so Ctrl-C ends the wait and the run.
void lock(int fd, const store_notice& notice, held_signals* held) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) {
    return;  // where locks are not supported, go on without one
  }
  if (notice.lock_busy != nullptr) notice.lock_busy(notice.context);
  if (held != nullptr) release_signals(*held);
  while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  if (held != nullptr) *held = hold_signals();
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

// Removes the file open as `fd`, which this store created, by the name the
// kernel gives it (the target of a symbolic link included), or by `name`;
// only where that name is still this very file.
void remove_created(int fd, int folder_fd, const char* name) {
  struct stat created {};
  if (::fstat(fd, &created) != 0) return;
  const auto is_created = [&](int at, const char* file) {
    struct stat now {};
    return ::fstatat(at, file, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == created.st_dev &&
           now.st_ino == created.st_ino;
  };
  path descriptor;
  char target[PATH_MAX];
  if (append_descriptor(descriptor, fd)) {
    const ssize_t n = ::readlink(descriptor.c_str(), target, sizeof target - 1);
    if (n > 0 && target[0] == '/') {
      target[n] = '\0';
      if (is_created(AT_FDCWD, target)) {
        ::unlink(target);
        return;
      }
    }
  }
  if (is_created(folder_fd, name)) ::unlinkat(folder_fd, name, 0);
}

enum class naming { no_link, through_link };

// Opens the file `name` for reading and writing; `may_create` creates it
// where no file has the name (through a link too), which `created` tells.
int open_existing_or_new(int folder_fd, const char* name, naming how, bool may_create,
                         bool& created) {
  const int flags = O_RDWR | O_CLOEXEC | O_NOCTTY | (how == naming::no_link ? O_NOFOLLOW : 0);
  created = false;
  const int fd = ::openat(folder_fd, name, flags, 0666);
  if (fd >= 0 || errno != ENOENT || !may_create) return fd;
  // O_EXCL where the name is not a link: it fails through any link.
  const int made =
      ::openat(folder_fd, name, flags | O_CREAT | (how == naming::no_link ? O_EXCL : 0), 0666);
  created = made >= 0;
  return made;
}

// Rewrites the file `name` where it is; `may_create` makes it first where
// it does not exist yet (a symbolic link that names no file), and a store
// that fails removes what it made.
store_result write_in_place(int folder_fd, const char* name, naming how, bool may_create,
                            const crossing_data& record, const store_notice& notice) {
  const record_text text = format_record(record);
  // A file that the lock was waited for may have been removed meanwhile (a
  // store that made it and failed): the name is opened again.
  for (int attempt = 0;; ++attempt) {
    // Signals are held from a create on, so that no empty file is left.
    held_signals held{};
    if (may_create) held = hold_signals();
    bool created = false;
    const int fd = open_existing_or_new(folder_fd, name, how, may_create, created);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      if (fd >= 0) ::close(fd);
      if (may_create) release_signals(held);
      return store_result::cant_open;
    }
    lock(fd, notice, may_create ? &held : nullptr);
    if (::fstat(fd, &status) == 0 && status.st_nlink == 0 && attempt < 3) {
      ::close(fd);
      if (may_create) release_signals(held);
      continue;
    }

    file_bytes old;
    const read_outcome read = read_whole(fd, old);
    if (!may_create) held = hold_signals();
    const bool rewritten = read == read_outcome::whole && rewrite(fd, old, text.view());
    if (!rewritten && created) remove_created(fd, folder_fd, name);
    // Once the record is synced, a failed close (which also releases the
    // lock) changes nothing of what the file holds.
    storage.close(fd);
    release_signals(held);
    if (rewritten) return store_result::stored;
    return read == read_outcome::too_long ? store_result::too_large : store_result::cant_write;
  }
}

// ---------------------------------------------------------------------------
// Replace.

// Creates a new file beside the target with `mode` (as open(2) takes it:
// less the umask, or by the folder's default ACL); -1 with errno set when
// the folder takes none.
int create_temporary(int folder_fd, std::string_view folder, unsigned mode, path& temporary) {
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
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Makes a rename in the folder durable; the record is safe either way.
void sync_folder(int folder_fd, std::string_view folder) {
  path folder_path;
  if (!folder_path.append(folder)) return;
  const int dir = ::openat(folder_fd, folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    storage.fsync(dir);
    ::close(dir);
  }
}

// Makes the new file (created at 0600) what the old one is to everyone who
// may read it: no ACL, as the old file has none (a folder's default ACL
// gives one to every file made in it), no other attribute, the same inode
// flags, owner and group. False where the run cannot make it so.
bool make_equal(int fd, const existing_file& existing) {
  if (::fremovexattr(fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP) {
    return false;
  }
  const ssize_t attributes = ::flistxattr(fd, nullptr, 0);
  if (attributes != 0 && !(attributes < 0 && errno == ENOTSUP)) return false;
  if (!(flags_of(fd) == existing.flags)) return false;

  struct stat made {};
  if (::fstat(fd, &made) != 0) return false;
  return (made.st_uid == existing.status.st_uid && made.st_gid == existing.status.st_gid) ||
         ::fchown(fd, existing.status.st_uid, existing.status.st_gid) == 0;
}

// Gives the written file the old one's mode. After the owner, which clears
// the set-user-ID bits, and after the write, which clears them too; the
// kernel may also drop the set-group-ID bit without a word (for a group the
// run is not in), so the mode is read back. False where it is not the old
// mode.
bool give_mode(int fd, const struct stat& existing) {
  const mode_t mode = existing.st_mode & 07777;
  struct stat made {};
  return ::fchmod(fd, mode) == 0 && ::fstat(fd, &made) == 0 && (made.st_mode & 07777) == mode;
}

// Whether the target is still the file that the store found: the same
// inode, links, mode, owner and group, and no change of status since
// (a chmod, a link, an ACL or an attribute set meanwhile all move ctime).
bool unchanged(int folder_fd, const char* name, const struct stat& found) {
  struct stat now {};
  return ::fstatat(folder_fd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == found.st_dev &&
         now.st_ino == found.st_ino && now.st_nlink == found.st_nlink &&
         now.st_mode == found.st_mode && now.st_uid == found.st_uid && now.st_gid == found.st_gid &&
         now.st_ctim.tv_sec == found.st_ctim.tv_sec && now.st_ctim.tv_nsec == found.st_ctim.tv_nsec;
}

// Renames the written file to the target: over the old file only where it
// is still the one found, and to a new name only where no file has taken
// it meanwhile (EEXIST otherwise).
int rename_into_place(int folder_fd, const char* temporary, const char* target,
                      const existing_file* existing) {
  if (existing != nullptr) {
    if (!unchanged(folder_fd, target, existing->status)) {
      errno = EEXIST;
      return -1;
    }
    return storage.rename(folder_fd, temporary, folder_fd, target, 0);
  }
  if (storage.rename(folder_fd, temporary, folder_fd, target, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return -1;
  // A file system that cannot rename without replacing: look, then rename.
  struct stat taken {};
  if (::fstatat(folder_fd, target, &taken, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
    errno = EEXIST;
    return -1;
  }
  return storage.rename(folder_fd, temporary, folder_fd, target, 0);
}

enum class beside_outcome { renamed, failed, not_created, not_the_same, rename_refused, changed };

// Writes the record to a new file beside the target and renames it over
// the target; a file that is not renamed is removed again. Signals are held
// by the caller.
beside_outcome write_beside(int folder_fd, const path& target, const existing_file* existing,
                            const crossing_data& record, int& error) {
  path temporary;
  const int fd =
      create_temporary(folder_fd, target.folder(), existing != nullptr ? 0600 : 0666, temporary);
  if (fd < 0) {
    error = errno;
    return beside_outcome::not_created;
  }
  const auto discard = [&] {
    storage.close(fd);
    ::unlinkat(folder_fd, temporary.c_str(), 0);
    return beside_outcome::not_the_same;
  };
  if (existing != nullptr && !make_equal(fd, *existing)) return discard();
  bool written = write_all_at(fd, format_record(record).view(), 0);
  if (written && existing != nullptr && !give_mode(fd, existing->status)) return discard();
  if (written && storage.fsync(fd) != 0) written = false;
  if (storage.close(fd) != 0) written = false;
  if (written && rename_into_place(folder_fd, temporary.c_str(), target.c_str(), existing) == 0) {
    return beside_outcome::renamed;
  }
  error = errno;
  ::unlinkat(folder_fd, temporary.c_str(), 0);
  if (!written) return beside_outcome::failed;
  if (error == EEXIST) return beside_outcome::changed;
  // A rename refused where a write would work: a sticky folder and another
  // user's file (EPERM), a file mounted on its own (EBUSY).
  return error == EPERM || error == EBUSY ? beside_outcome::rename_refused : beside_outcome::failed;
}

// A new file, or a regular file that a new one can stand in for: write a
// new file beside it and rename it over the target, so that the target
// holds either its old record or the new one. Where the new file cannot be
// all that the old one is, or the target changed meanwhile, the file is
// written in place.
store_result replace(int folder_fd, const char* name, const existing_file* existing,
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
    case beside_outcome::changed:
      // Whatever the file became (another mode, a second name, an ACL, a
      // file made meanwhile) is kept: the record goes into it.
      return write_in_place(folder_fd, name, naming::no_link, false, record, notice);
    case beside_outcome::not_the_same:
    case beside_outcome::rename_refused:
      break;
  }
  return write_in_place(folder_fd, name, naming::no_link, existing == nullptr, record, notice);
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

  existing_file existing{};
  struct stat& status = existing.status;
  if (::fstatat(folder_fd, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? replace(folder_fd, name, nullptr, record, notice)
                           : store_result::cant_open;
  }
  // A symbolic link is left to the kernel to follow, with its protections,
  // and what it reaches is written through it; the link stays a link.
  const bool link = S_ISLNK(status.st_mode);
  if (link && ::fstatat(folder_fd, name, &status, 0) != 0) {
    return errno == ENOENT
               ? write_in_place(folder_fd, name, naming::through_link, true, record, notice)
               : store_result::cant_open;
  }
  if (S_ISDIR(status.st_mode)) return store_result::cant_open;
  if (!S_ISREG(status.st_mode)) return write_device(folder_fd, name, record);
  // Write-protected for us: as an open for writing would be refused, so is
  // the store, and nothing changes (root passes, as its open would).
  if (::faccessat(folder_fd, name, W_OK, AT_EACCESS) != 0) return store_result::cant_open;
  if (link) return write_in_place(folder_fd, name, naming::through_link, false, record, notice);
  if (status.st_nlink > 1 || has_extended_attributes(folder_fd, name) ||
      !read_flags(folder_fd, name, existing)) {
    return write_in_place(folder_fd, name, naming::no_link, false, record, notice);
  }
  return replace(folder_fd, name, &existing, record, notice);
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
