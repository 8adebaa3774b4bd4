// Storing a record: when the last steps of a safe save fail, the old file
// must stay byte for byte and no temporary file may be left; each kind of
// target gets its method (replaced, rewritten in place, refused); signals in
// between act only once the folder is tidy.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "console/console.hpp"
#include "reference/storage_calls.hpp"
#include "test_support.hpp"

namespace sidtrack {
namespace {

using namespace sidtrack::testing;

int create_on_full_disk(int, const char*, int, unsigned) {
  errno = ENOSPC;
  return -1;
}
int failing_fsync(int) {
  errno = EIO;
  return -1;
}
int failing_close(int fd) {
  ::close(fd);  // the descriptor is gone, as after a real failed close
  errno = EIO;
  return -1;
}
int failing_ftruncate(int, off_t) {
  errno = EIO;
  return -1;
}
int failing_renameat(int, const char*, int, const char*, unsigned) {
  errno = EIO;
  return -1;
}

int pending_signal = 0;  // what signalling_fsync raises

// The calls with one of them put in.
template <typename Call>
storage_calls with(storage_calls calls, Call storage_calls::*member, Call call) {
  calls.*member = call;
  return calls;
}

crossing_data record() {
  crossing_data r;
  r.crossing_month = 6;
  r.max_inclin = 1.5f;
  std::strcpy(r.stored_sat_name_str, "NEW");
  return r;
}

class StoreFault : public ::testing::Test {
 protected:
  void TearDown() override { storage = real; }
  const storage_calls real = storage;
  temp_dir dir;
};

// The process's own standard streams are never stored over, whatever the
// caller checked first: here the file is the standard input.
TEST_F(StoreFault, TheProcesssOwnStandardInputIsRefused) {
  write_file(dir.file("answers.txt"), "the answers");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    const int fd = ::open(dir.file("answers.txt").c_str(), O_RDONLY);
    if (fd < 0 || ::dup2(fd, STDIN_FILENO) != STDIN_FILENO) ::_exit(100);
    ::_exit(static_cast<int>(store_crossing_data(dir.fd(), "answers.txt", record())));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(store_result::cant_open));
  EXPECT_EQ(read_file(dir.file("answers.txt")), "the answers");
}

// A disk with no room even for an empty file is not written in place.
TEST_F(StoreFault, EveryFailingStepKeepsTheOldFile) {
  const struct {
    const char* step;
    storage_calls calls;
  } faults[] = {
      {"create", with(real, &storage_calls::create, create_on_full_disk)},
      {"fsync", with(real, &storage_calls::fsync, failing_fsync)},
      {"close", with(real, &storage_calls::close, failing_close)},
      {"rename", with(real, &storage_calls::rename, failing_renameat)},
  };
  for (const auto& fault : faults) {
    write_file(dir.file("ref.dat"), "1,2,3,4,5,6,0,1.000000,OLD");
    storage = fault.calls;
    EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::cant_write)
        << fault.step;
    storage = real;
    EXPECT_EQ(read_file(dir.file("ref.dat")), "1,2,3,4,5,6,0,1.000000,OLD") << fault.step;
    EXPECT_EQ(list_folder(dir.path()), "ref.dat") << fault.step;
  }
}

TEST_F(StoreFault, WithoutFaultsTheRecordIsStored) {
  write_file(dir.file("ref.dat"), "old");
  EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::stored);
  EXPECT_EQ(read_file(dir.file("ref.dat")), "6,0,0,0,0,0,0,1.500000,NEW");
  EXPECT_EQ(store_crossing_data(dir.fd(), "", record()), store_result::cant_open);
}

TEST_F(StoreFault, SymbolicLinkLoopCannotOpen) {
  ASSERT_EQ(::symlink("b", dir.file("a").c_str()), 0);
  ASSERT_EQ(::symlink("a", dir.file("b").c_str()), 0);
  EXPECT_EQ(store_crossing_data(dir.fd(), "a", record()), store_result::cant_open);
}

TEST_F(StoreFault, DanglingLinkCreatesItsTarget) {
  ASSERT_EQ(::symlink("made.dat", dir.file("link").c_str()), 0);
  EXPECT_EQ(store_crossing_data(dir.fd(), "link", record()), store_result::stored);
  EXPECT_EQ(read_file(dir.file("made.dat")), "6,0,0,0,0,0,0,1.500000,NEW");
}

// A store that fails through a link that named no file leaves no file that
// was not there before: the target it had to create is removed again.
int refusing_create(int, const char*, int, unsigned) {
  errno = EACCES;
  return -1;
}

TEST_F(StoreFault, FailedStoreLeavesNoFileItCreated) {
  ASSERT_EQ(::symlink("made.dat", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("link", dir.file("link2").c_str()), 0);
  const struct {
    const char* what;
    const char* name;
    storage_calls calls;
  } faults[] = {
      {"sync through a link", "link", with(real, &storage_calls::fsync, failing_fsync)},
      {"cut through a link", "link", with(real, &storage_calls::ftruncate, failing_ftruncate)},
      {"sync through two links", "link2", with(real, &storage_calls::fsync, failing_fsync)},
      // A folder that takes no hidden file: the new file is made in place.
      {"sync of a new file made in place", "new.dat",
       with(with(real, &storage_calls::create, refusing_create), &storage_calls::fsync,
            failing_fsync)},
  };
  for (const auto& fault : faults) {
    storage = fault.calls;
    EXPECT_EQ(store_crossing_data(dir.fd(), fault.name, record()), store_result::cant_write)
        << fault.what;
    storage = real;
    EXPECT_EQ(list_folder(dir.path()), "link link2") << fault.what;
  }
  // A file of that name that someone else made is another matter: it stays.
  write_file(dir.file("made.dat"), "");
  storage = with(real, &storage_calls::fsync, failing_fsync);
  EXPECT_EQ(store_crossing_data(dir.fd(), "link", record()), store_result::cant_write);
  storage = real;
  EXPECT_EQ(list_folder(dir.path()), "link link2 made.dat");
}

// Once an in-place record is synced, a failed close changes nothing of what
// the file holds, and the store says it was stored.
TEST_F(StoreFault, FailedCloseAfterTheSyncInPlaceIsStored) {
  write_file(dir.file("ref.dat"), "1,2,3,4,5,6,0,1.000000,OLD");
  ASSERT_EQ(::link(dir.file("ref.dat").c_str(), dir.file("link.dat").c_str()), 0);
  storage = with(real, &storage_calls::close, failing_close);
  EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::stored);
  storage = real;
  EXPECT_EQ(read_file(dir.file("link.dat")), "6,0,0,0,0,0,0,1.500000,NEW");
}

// --- who may read a stored file ---------------------------------------------

// An access or default ACL as the kernel keeps it in its attribute.
struct acl_entry {
  std::uint16_t tag, permissions;
  std::uint32_t id;
};
constexpr std::uint16_t USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, MASK = 0x10, OTHER = 0x20;
constexpr std::uint32_t NO_ID = 0xffffffff;

std::string acl_bytes(std::initializer_list<acl_entry> entries) {
  std::string bytes(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(bytes.data(), &version, 4);
  for (const acl_entry& e : entries) {
    char raw[8];
    std::memcpy(raw, &e.tag, 2);
    std::memcpy(raw + 2, &e.permissions, 2);
    std::memcpy(raw + 4, &e.id, 4);
    bytes.append(raw, 8);
  }
  return bytes;
}

// The file's access ACL, empty where it has none.
std::string access_acl(const std::string& file) {
  char bytes[256];
  const ssize_t n = ::getxattr(file.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
  return n > 0 ? std::string(bytes, static_cast<std::size_t>(n)) : std::string();
}

mode_t mode_of(const std::string& file) {
  struct stat st {};
  return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A new file gets what any program's new file gets in that folder, by the
// umask or by the folder's default ACL; a stored-over file keeps exactly
// its mode and gets no ACL it did not have, whatever the folder gives, and
// is still replaced: the ACL its new file got from the folder is taken
// off it.
TEST_F(StoreFault, StoreNeverWidensWhoMayRead) {
  constexpr std::uint32_t CAROL = 61003;
  const struct {
    const char* folder;
    std::string default_acl;
  } folders[] = {
      // setfacl -d -m u::rw,g::r,o::-
      {"owner_group", acl_bytes({{USER_OBJ, 6, NO_ID}, {GROUP_OBJ, 4, NO_ID}, {OTHER, 0, NO_ID}})},
      // setfacl -d -m u:carol:rw on a folder of mode 0755
      {"carol", acl_bytes({{USER_OBJ, 7, NO_ID},
                           {USER, 6, CAROL},
                           {GROUP_OBJ, 5, NO_ID},
                           {MASK, 7, NO_ID},
                           {OTHER, 5, NO_ID}})},
  };
  const mode_t old_mask = ::umask(022);
  for (const auto& f : folders) {
    const std::string folder = dir.file(f.folder);
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    if (::setxattr(folder.c_str(), "system.posix_acl_default", f.default_acl.data(),
                   f.default_acl.size(), 0) != 0) {
      ::umask(old_mask);
      GTEST_SKIP() << "this file system takes no ACL: " << std::strerror(errno);
    }
    const int made = ::open((folder + "/a").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(made, 0);
    ::close(made);
    write_file(folder + "/f", "1,2,3,4,5,6,0,1.000000,OLD");
    ASSERT_EQ(
        ::removexattr((folder + "/f").c_str(), "system.posix_acl_access") == 0 || errno == ENODATA,
        true);
    ASSERT_EQ(::chmod((folder + "/f").c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat((folder + "/f").c_str(), &before), 0);

    const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(at, 0);
    EXPECT_EQ(store_crossing_data(at, "new.dat", record()), store_result::stored) << f.folder;
    EXPECT_EQ(store_crossing_data(at, "f", record()), store_result::stored) << f.folder;
    ::close(at);

    EXPECT_EQ(mode_of(folder + "/new.dat"), mode_of(folder + "/a")) << f.folder;
    EXPECT_EQ(access_acl(folder + "/new.dat"), access_acl(folder + "/a")) << f.folder;
    EXPECT_EQ(mode_of(folder + "/f"), 0640u) << f.folder;
    EXPECT_EQ(access_acl(folder + "/f"), "") << f.folder;
    struct stat after {};
    ASSERT_EQ(::stat((folder + "/f").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << f.folder << ": written in place";
    EXPECT_EQ(read_file(folder + "/f"), "6,0,0,0,0,0,0,1.500000,NEW") << f.folder;
    EXPECT_EQ(list_folder(folder), "a f new.dat") << f.folder;
  }
  ::umask(old_mask);
}

// Inode flags (chattr +dAS) are the file's, and a new file would not have
// them: the record goes into the same inode and the flags stay.
TEST_F(StoreFault, InodeFlagsAreKept) {
  write_file(dir.file("g"), "1,2,3,4,5,6,0,1.000000,OLD");
  const int fd = ::open(dir.file("g").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int flags = 0;
  ASSERT_EQ(::ioctl(fd, FS_IOC_GETFLAGS, &flags), 0) << std::strerror(errno);
  const int set = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL;
  flags |= set;
  if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
    ::close(fd);
    GTEST_SKIP() << "this file system keeps no inode flags: " << std::strerror(errno);
  }
  ::close(fd);
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("g").c_str(), &before), 0);

  EXPECT_EQ(store_crossing_data(dir.fd(), "g", record()), store_result::stored);
  EXPECT_EQ(read_file(dir.file("g")), "6,0,0,0,0,0,0,1.500000,NEW");
  const int after_fd = ::open(dir.file("g").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(after_fd, 0);
  int after = 0;
  EXPECT_EQ(::ioctl(after_fd, FS_IOC_GETFLAGS, &after), 0);
  ::close(after_fd);
  EXPECT_EQ(after & set, set);
  struct stat now {};
  ASSERT_EQ(::stat(dir.file("g").c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, before.st_ino);
}

// What others change about the target while the new file is written (here
// at its sync) is never undone by the rename: the record goes into the file
// as it now is.
std::string changing_target;         // the target's full path
void (*change)(const std::string&);  // what happens to it, once
ino_t made_meanwhile = 0;
int changing_fsync(int fd) {
  if (change != nullptr) {
    change(changing_target);
    change = nullptr;
  }
  return ::fsync(fd);
}

TEST_F(StoreFault, ChangesToTheTargetDuringAStoreAreKept) {
  const std::string file = dir.file("f");
  const struct {
    const char* what;
    bool exists;
    void (*change)(const std::string&);
    void (*check)(const temp_dir&);
  } cases[] = {
      {"chmod 600", true, [](const std::string& f) { ::chmod(f.c_str(), 0600); },
       [](const temp_dir& d) { EXPECT_EQ(mode_of(d.file("f")), 0600u); }},
      {"a second name", true, [](const std::string& f) { ::link(f.c_str(), (f + "2").c_str()); },
       [](const temp_dir& d) {
         EXPECT_EQ(read_file(d.file("f2")), "6,0,0,0,0,0,0,1.500000,NEW");
         ::unlink(d.file("f2").c_str());
       }},
      {"an attribute", true,
       [](const std::string& f) { ::setxattr(f.c_str(), "user.note", "kept", 4, 0); },
       [](const temp_dir& d) {
         EXPECT_EQ(::getxattr(d.file("f").c_str(), "user.note", nullptr, 0), 4);
       }},
      {"made meanwhile", false,
       [](const std::string& f) {
         write_file(f, "theirs");
         struct stat st {};
         ::stat(f.c_str(), &st);
         made_meanwhile = st.st_ino;
       },
       [](const temp_dir& d) {
         struct stat st {};
         ::stat(d.file("f").c_str(), &st);
         EXPECT_EQ(st.st_ino, made_meanwhile);  // the same file, not one renamed over it
       }},
  };
  for (const auto& c : cases) {
    ::unlink(file.c_str());
    if (c.exists) {
      write_file(file, "1,2,3,4,5,6,0,1.000000,OLD");
      ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    }
    struct stat made {};
    changing_target = file;
    change = c.change;
    storage.fsync = changing_fsync;
    EXPECT_EQ(store_crossing_data(dir.fd(), "f", record()), store_result::stored) << c.what;
    storage = real;
    ASSERT_EQ(::stat(file.c_str(), &made), 0) << c.what;
    EXPECT_EQ(read_file(file), "6,0,0,0,0,0,0,1.500000,NEW") << c.what;
    c.check(dir);
    EXPECT_EQ(list_folder(dir.path()), "f") << c.what;
  }
}

TEST_F(StoreFault, NewFileGetsTheUsualModeLessTheUmask) {
  const mode_t old_mask = ::umask(027);
  const store_result result = store_crossing_data(dir.fd(), "new.dat", record());
  ::umask(old_mask);
  ASSERT_EQ(result, store_result::stored);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("new.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A folder that takes no new file, holding a file that may be written: the
// record is written in place. Root may create files anywhere, so the store
// runs as nobody in a child process then.
TEST_F(StoreFault, FolderWithoutRoomForATemporaryFileIsWrittenInPlace) {
  write_file(dir.file("ref.dat"), "old");
  ASSERT_EQ(::chmod(dir.file("ref.dat").c_str(), 0666), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::geteuid() == 0 ? ::setuid(65534) != 0 : ::chmod(dir.path().c_str(), 0555) != 0) {
      ::_exit(100);
    }
    ::_exit(static_cast<int>(store_crossing_data(dir.fd(), "ref.dat", record())));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(store_result::stored));
  EXPECT_EQ(read_file(dir.file("ref.dat")), "6,0,0,0,0,0,0,1.500000,NEW");
  EXPECT_EQ(list_folder(dir.path()), "ref.dat");
}

// --- the outcomes of a store, as an unprivileged user ------------------------

namespace outcomes {

constexpr uid_t NOBODY = 65534;
constexpr std::string_view NEW = "6,0,0,0,0,0,0,1.500000,NEW";

// Runs `store` in a child process as an unprivileged user (nobody when the
// tests run as root), with a file size limit; returns its wait status, or
// the store_result as exit code.
template <typename Store>
int as_user(rlim_t size_limit, Store store) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (::geteuid() == 0 && (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0)) ::_exit(100);
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{size_limit, size_limit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::umask(022);
    ::_exit(static_cast<int>(store()));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Makes a path the unprivileged user's (when the tests run as root).
void give_to_user(const std::string& path) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(path.c_str(), NOBODY, NOBODY), 0);
  }
}

struct store_row {
  const char* name;
  mode_t folder_mode;
  mode_t file_mode;    // 0: there is no ref.dat yet
  bool owned_by_root;  // the file is root's (set up only when the tests run as root)
  bool hard_link;      // the file has a second name, link.dat
  rlim_t size_limit;
  const char* old_content;
  store_result result;
  bool holds_new;       // ref.dat holds the new record afterwards (else its old bytes)
  mode_t mode_after;    // 0: not checked
  const char* listing;  // the folder afterwards
};

void PrintTo(const store_row& r, std::ostream* os) { *os << r.name; }

class StoreOutcome : public ::testing::TestWithParam<store_row> {};

TEST_P(StoreOutcome, ResultBytesAndFolder) {
  const store_row& r = GetParam();
  if (r.owned_by_root && ::geteuid() != 0) GTEST_SKIP() << "needs root to set up";
  temp_dir dir;
  const std::string file = dir.file("ref.dat");
  if (r.file_mode != 0) {
    write_file(file, r.old_content);
    if (!r.owned_by_root) give_to_user(file);
    ASSERT_EQ(::chmod(file.c_str(), r.file_mode), 0);
    if (r.hard_link) {
      ASSERT_EQ(::link(file.c_str(), dir.file("link.dat").c_str()), 0);
    }
  }
  give_to_user(dir.path());
  ASSERT_EQ(::chmod(dir.path().c_str(), r.folder_mode), 0);

  const int status =
      as_user(r.size_limit, [&] { return store_crossing_data(dir.fd(), "ref.dat", record()); });
  ::chmod(dir.path().c_str(), 0755);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(r.result));
  if (r.file_mode != 0 || r.holds_new) {
    EXPECT_EQ(read_file(file), r.holds_new ? std::string(NEW) : std::string(r.old_content));
  }
  if (r.hard_link) {
    EXPECT_EQ(read_file(dir.file("link.dat")), read_file(file));
  }
  if (r.mode_after != 0) {
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, r.mode_after);
  }
  EXPECT_EQ(list_folder(dir.path()), r.listing);
}

constexpr rlim_t NO_LIMIT = RLIM_INFINITY;
constexpr const char* LONG_OLD = "1,2,3,4,5,6,0,1.000000,AN-OLDER-LONGER-NAME";

// clang-format off
INSTANTIATE_TEST_SUITE_P(Stores, StoreOutcome, ::testing::Values(
    store_row{"replaced", 0755, 0640, false, false, NO_LIMIT, LONG_OLD,
              store_result::stored, true, 0640, "ref.dat"},
    store_row{"new_file", 0755, 0, false, false, NO_LIMIT, "",
              store_result::stored, true, 0644, "ref.dat"},
    store_row{"in_place_shorter", 0555, 0666, false, false, NO_LIMIT, LONG_OLD,
              store_result::stored, true, 0666, "ref.dat"},
    store_row{"in_place_longer", 0555, 0666, false, false, NO_LIMIT, "x",
              store_result::stored, true, 0666, "ref.dat"},
    store_row{"in_place_size_limit_0", 0555, 0666, false, false, 0, LONG_OLD,
              store_result::cant_write, false, 0666, "ref.dat"},
    store_row{"in_place_size_limit_part_way", 0555, 0666, false, false, 10, LONG_OLD,
              store_result::cant_write, false, 0666, "ref.dat"},
    store_row{"replace_size_limit_0", 0755, 0644, false, false, 0, LONG_OLD,
              store_result::cant_write, false, 0644, "ref.dat"},
    store_row{"write_protected", 0755, 0444, false, false, NO_LIMIT, LONG_OLD,
              store_result::cant_open, false, 0444, "ref.dat"},
    store_row{"root_owned_in_a_user_folder", 0777, 0644, true, false, NO_LIMIT, LONG_OLD,
              store_result::cant_open, false, 0644, "ref.dat"},
    store_row{"hard_link_in_place", 0755, 0644, false, true, NO_LIMIT, LONG_OLD,
              store_result::stored, true, 0644, "link.dat ref.dat"},
    store_row{"hard_link_empty_size_limit_part_way", 0755, 0644, false, true, 10, "",
              store_result::cant_write, false, 0644, "link.dat ref.dat"},
    store_row{"no_room_for_a_new_file", 0555, 0, false, false, NO_LIMIT, "",
              store_result::cant_open, false, 0, ""}));
// clang-format on

}  // namespace outcomes

int refusing_renameat(int, const char*, int, const char*, unsigned) {
  errno = EPERM;
  return -1;
}
int busy_renameat(int, const char*, int, const char*, unsigned) {
  errno = EBUSY;
  return -1;
}

TEST_F(StoreFault, RefusedRenameIsWrittenInPlace) {
  for (auto rename : {refusing_renameat, busy_renameat}) {
    write_file(dir.file("ref.dat"), "1,2,3,4,5,6,0,1.000000,AN-OLDER-LONGER-NAME");
    storage = with(real, &storage_calls::rename, rename);
    EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::stored);
    storage = real;
    EXPECT_EQ(read_file(dir.file("ref.dat")), "6,0,0,0,0,0,0,1.500000,NEW");
    EXPECT_EQ(list_folder(dir.path()), "ref.dat");
  }
}

// In place, a sync that fails after the record went in puts the old bytes
// back: the file never ends as the new record spliced onto the old tail.
TEST_F(StoreFault, FailedSyncInPlacePutsTheOldBytesBack) {
  const std::string old = "1,2,3,4,5,6,0,1.000000,AN-OLDER-LONGER-NAME";
  write_file(dir.file("ref.dat"), old);
  ASSERT_EQ(::link(dir.file("ref.dat").c_str(), dir.file("link.dat").c_str()), 0);
  storage = with(real, &storage_calls::fsync, failing_fsync);
  EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::cant_write);
  storage = real;
  EXPECT_EQ(read_file(dir.file("ref.dat")), old);
  EXPECT_EQ(list_folder(dir.path()), "link.dat ref.dat");
}

TEST_F(StoreFault, ReplacementKeepsTheOwnerWhereTheRunMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another owner";
  write_file(dir.file("ref.dat"), "old");
  ASSERT_EQ(::chown(dir.file("ref.dat").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(dir.file("ref.dat").c_str(), 0604), 0);
  EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::stored);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("ref.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// A replacement is the old file to everyone who may read it: its group
// (which may not be the storing user's own), its set-user-ID, set-group-ID
// and sticky bits. Where the kernel would not keep a bit (set-group-ID on a
// file of a group the user is not in), the record goes in place instead.
TEST_F(StoreFault, ReplacementKeepsGroupAndSpecialBits) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set up users and groups";
  constexpr uid_t ALICE = 61001;
  constexpr gid_t ALICE_GROUP = 61001, OPS = 61010;
  const struct {
    const char* what;
    uid_t owner;
    gid_t group;
    mode_t mode;
    gid_t folder_group;  // the folder is set-group-ID where this is OPS
    bool alice_in_ops;
    uid_t storer;
    bool replaced;  // else written in place (the same inode)
  } cases[] = {
      {"alice's file of group ops", ALICE, OPS, 0664, 0, true, ALICE, true},
      {"set-group-ID kept", ALICE, OPS, 02664, 0, true, ALICE, true},
      {"set-user-ID and sticky kept", ALICE, ALICE_GROUP, 05744, 0, false, ALICE, true},
      // In place; the kernel itself may drop the bit when the user writes
      // (Linux 6.2 and later do for a user outside the group), as for any
      // program that writes the file.
      {"set-group-ID the kernel would drop", ALICE, OPS, 02664, OPS, false, ALICE, false},
      {"root's file of group 65534", 0, 65534, 0640, 0, false, 0, true},
  };
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const auto& c : cases) {
    const std::string folder = dir.file("shared");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    if (c.folder_group != 0) {
      ASSERT_EQ(::chown(folder.c_str(), 0, c.folder_group), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), c.folder_group != 0 ? 02777 : 0777), 0);
    const std::string file = folder + "/ref.dat";
    write_file(file, "1,2,3,4,5,6,0,1.000000,OLD");
    ASSERT_EQ(::chown(file.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (c.storer != 0) {
        const gid_t groups[] = {c.alice_in_ops ? OPS : ALICE_GROUP};
        if (::setgroups(1, groups) != 0 || ::setgid(ALICE_GROUP) != 0 || ::setuid(c.storer) != 0) {
          ::_exit(100);
        }
      }
      const int at = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::_exit(static_cast<int>(store_crossing_data(at, "ref.dat", record())));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(store_result::stored)) << c.what;
    EXPECT_EQ(read_file(file), "6,0,0,0,0,0,0,1.500000,NEW") << c.what;
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_uid, c.owner) << c.what;
    EXPECT_EQ(after.st_gid, c.group) << c.what;
    const mode_t kernels_own = c.replaced ? 0 : S_ISGID;
    EXPECT_EQ(after.st_mode & 07777 & ~kernels_own, c.mode & ~kernels_own) << c.what;
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced) << c.what;
    EXPECT_EQ(list_folder(folder), "ref.dat") << c.what;
    ::unlink(file.c_str());
    ::rmdir(folder.c_str());
  }
}

// Runs storing records of different lengths at once into a folder that
// takes no new file: each is written whole under an exclusive lock, so a
// reader that takes the lock shared always finds one whole record, never
// two spliced, and so does the file at the end.
TEST_F(StoreFault, InPlaceStoresAtOnceNeverSplice) {
  write_file(dir.file("ref.dat"), "old");
  outcomes::give_to_user(dir.file("ref.dat"));
  ASSERT_EQ(::chmod(dir.file("ref.dat").c_str(), 0666), 0);
  outcomes::give_to_user(dir.path());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  std::vector<pid_t> children;
  for (int n = 1; n <= 16; ++n) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (::geteuid() == 0 && ::setuid(outcomes::NOBODY) != 0) ::_exit(100);
      crossing_data r = record();
      std::memset(r.stored_sat_name_str, 'A' + n, static_cast<std::size_t>(n));
      r.stored_sat_name_str[n] = '\0';
      for (int round = 0; round < 25; ++round) {
        if (store_crossing_data(dir.fd(), "ref.dat", r) != store_result::stored) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(pid);
  }
  const std::string prefix = "6,0,0,0,0,0,0,1.500000,";
  const auto whole = [&](const std::string& content) {
    if (content == "old") return true;
    if (content.substr(0, prefix.size()) != prefix) return false;
    const std::string name = content.substr(prefix.size());
    return !name.empty() && name == std::string(name.size(), static_cast<char>('A' + name.size()));
  };
  int spliced = 0;
  for (int read = 0; read < 2000; ++read) {
    const int fd = ::open(dir.file("ref.dat").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::flock(fd, LOCK_SH);
    char buffer[256];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    if (n >= 0 && !whole(std::string(buffer, static_cast<std::size_t>(n)))) ++spliced;
  }
  EXPECT_EQ(spliced, 0);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ::chmod(dir.path().c_str(), 0755);
  const std::string content = read_file(dir.file("ref.dat"));
  EXPECT_TRUE(whole(content) && content != "old") << content;
  EXPECT_EQ(list_folder(dir.path()), "ref.dat");
}

// A signal that would end the run while the new file is in between acts only
// once the folder holds the target alone.
int signalling_fsync(int fd) {
  ::kill(::getpid(), pending_signal);  // raise() refuses 32 and 33, kill() takes any
  return ::fsync(fd);
}

// Stores ref.dat in a child process that raises `sig` at the first sync;
// returns its wait status (an exit means the signal did not act at all).
int store_raising_at_the_sync(int folder_fd, int sig) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(sig, SIG_DFL);  // as a run starts; the whole-program tests ignore SIGPIPE
    if (sig == 32 || sig == 33) {
      // The C library takes these two for its threads and may have set a
      // handler in this test process; a run has none. sigaction refuses
      // them, the system call does not.
      struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        std::uint64_t mask;
      } at_default{SIG_DFL, 0, nullptr, 0};
      ::syscall(SYS_rt_sigaction, sig, &at_default, nullptr, sizeof at_default.mask);
    }
    pending_signal = sig;
    storage.fsync = signalling_fsync;
    store_crossing_data(folder_fd, "ref.dat", record());
    ::_exit(0);
  }
  int status = -1;
  if (pid > 0) ::waitpid(pid, &status, 0);
  return status;
}

TEST_F(StoreFault, SignalsInTheWindowActAfterIt) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGVTALRM,
                  SIGPROF, SIGPOLL, SIGPWR, 32, 33, SIGRTMIN, SIGRTMAX}) {
    write_file(dir.file("ref.dat"), "1,2,3,4,5,6,0,1.000000,OLD");
    const int status = store_raising_at_the_sync(dir.fd(), sig);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    EXPECT_EQ(list_folder(dir.path()), "ref.dat") << sig;
    EXPECT_EQ(read_file(dir.file("ref.dat")), "6,0,0,0,0,0,0,1.500000,NEW") << sig;
  }

  // Past the file size limit the write fails with EFBIG and the store
  // reports it: SIGXFSZ, at its default, neither ends the run then nor once
  // the signals are released, and its disposition is back afterwards.
  write_file(dir.file("ref.dat"), "1,2,3,4,5,6,0,1.000000,OLD");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{0, 0};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const store_result result = store_crossing_data(dir.fd(), "ref.dat", record());
    struct sigaction action {};
    ::sigaction(SIGXFSZ, nullptr, &action);
    ::_exit(result == store_result::cant_write && action.sa_handler == SIG_DFL ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(list_folder(dir.path()), "ref.dat");
  EXPECT_EQ(read_file(dir.file("ref.dat")), "1,2,3,4,5,6,0,1.000000,OLD");
}

// --- in place ----------------------------------------------------------------

// Counts the syncs and cuts, and fails the one whose number is given
// (counting from 1; 0 fails none).
int syncs = 0, cuts = 0;
int fail_sync = 0, fail_cut = 0;
int counted_fsync(int fd) {
  if (++syncs != fail_sync) return ::fsync(fd);
  errno = EIO;
  return -1;
}
int counted_ftruncate(int fd, off_t length) {
  if (++cuts != fail_cut) return ::ftruncate(fd, length);
  errno = EIO;
  return -1;
}

// A replacement syncs the new file, then the folder that the rename changed.
TEST_F(StoreFault, ReplacementSyncsTheFileAndThenTheFolder) {
  write_file(dir.file("ref.dat"), "1,2,3,4,5,6,0,1.000000,OLD");
  storage.fsync = counted_fsync;
  syncs = 0;
  fail_sync = 0;
  EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::stored);
  EXPECT_EQ(syncs, 2);
  // A folder sync that fails cannot cost the record, which is in place.
  syncs = 0;
  fail_sync = 2;
  EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::stored);
  storage = real;
  EXPECT_EQ(syncs, 2);
  EXPECT_EQ(read_file(dir.file("ref.dat")), "6,0,0,0,0,0,0,1.500000,NEW");
}

// An old file far longer than a page, and one far shorter than the record.
std::string long_old_file() {
  std::string content = "3,15,93,14,7,30,1,2.500000,VERYLONGOLDNAME\n";
  for (char c = 'a'; content.size() < 10234; c = c == 'z' ? 'a' : static_cast<char>(c + 1)) {
    content += c;
  }
  return content.substr(0, 10234);
}

// Every step of an in-place rewrite that can fail after the record went in
// (the sync, the cut, the sync after the cut) leaves the old bytes, all of
// them, at the old length: on a hard-linked file of 10,234 bytes, and on a
// file shorter than the record, which the cut must bring back.
TEST_F(StoreFault, EveryFailingStepInPlacePutsTheWholeOldFileBack) {
  // The undo is synced too: one more sync than the steps that ran.
  const struct {
    const char* step;
    int fail_sync, fail_cut, syncs;
  } faults[] = {
      {"first sync", 1, 0, 2},
      {"cut", 0, 1, 2},
      {"sync after the cut", 2, 0, 3},
  };
  for (const std::string& old : {long_old_file(), std::string("x")}) {
    for (const auto& fault : faults) {
      write_file(dir.file("ref.dat"), old);
      ASSERT_EQ(::link(dir.file("ref.dat").c_str(), dir.file("link.dat").c_str()), 0);
      storage.fsync = counted_fsync;
      storage.ftruncate = counted_ftruncate;
      syncs = cuts = 0;
      fail_sync = fault.fail_sync;
      fail_cut = fault.fail_cut;
      EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::cant_write)
          << fault.step << ", " << old.size() << " bytes";
      storage = real;
      EXPECT_EQ(syncs, fault.syncs) << fault.step;
      EXPECT_EQ(read_file(dir.file("ref.dat")), old) << fault.step << ", " << old.size();
      EXPECT_EQ(list_folder(dir.path()), "link.dat ref.dat");
      ::unlink(dir.file("link.dat").c_str());
    }
  }
}

TEST_F(StoreFault, FileTooLongToHoldIsRefusedInPlaceAndUntouched) {
  const std::string old = long_old_file() + std::string(IN_PLACE_LIMIT, '#');
  write_file(dir.file("ref.dat"), old);
  ASSERT_EQ(::link(dir.file("ref.dat").c_str(), dir.file("link.dat").c_str()), 0);
  EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::too_large);
  EXPECT_EQ(read_file(dir.file("ref.dat")), old);

  // Exactly as long as the buffer still goes in place.
  write_file(dir.file("ref.dat"), old.substr(0, IN_PLACE_LIMIT));
  EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::stored);
  EXPECT_EQ(read_file(dir.file("link.dat")), "6,0,0,0,0,0,0,1.500000,NEW");
}

// A run killed after the record went in and before the cut (or a machine
// that stops after the first sync) leaves a file that reads back as the new
// record, never the new record spliced onto the old one's tail.
int killing_ftruncate(int, off_t) {
  ::raise(SIGKILL);
  return -1;
}

TEST_F(StoreFault, KillBetweenTheWriteAndTheCutLeavesTheNewRecord) {
  write_file(dir.file("h.dat"), "3,15,93,14,7,30,1,2.500000,VERYLONGOLDNAME");
  ASSERT_EQ(::link(dir.file("h.dat").c_str(), dir.file("link.dat").c_str()), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    storage.ftruncate = killing_ftruncate;
    store_crossing_data(dir.fd(), "h.dat", record());
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

  crossing_data read;
  const load_outcome loaded = load_crossing_data(dir.fd(), "h.dat", read);
  EXPECT_EQ(loaded.fields, CROSSING_FIELDS);
  EXPECT_STREQ(read.stored_sat_name_str, "NEW");
  EXPECT_EQ(read.crossing_month, 6);
  EXPECT_EQ(read.max_inclin, 1.5f);
  EXPECT_EQ(read_file(dir.file("h.dat")), "6,0,0,0,0,0,0,1.500000,NEW" + std::string(16, ' '));
}

// The signals held around an in-place rewrite act once it is whole.
TEST_F(StoreFault, SignalsDuringAnInPlaceRewriteActAfterIt) {
  for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGALRM}) {
    write_file(dir.file("ref.dat"), "1,2,3,4,5,6,0,1.000000,AN-OLDER-LONGER-NAME");
    ASSERT_EQ(::link(dir.file("ref.dat").c_str(), dir.file("link.dat").c_str()), 0);
    const int status = store_raising_at_the_sync(dir.fd(), sig);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
    EXPECT_EQ(read_file(dir.file("ref.dat")), "6,0,0,0,0,0,0,1.500000,NEW") << sig;
    ::unlink(dir.file("link.dat").c_str());
  }
}

// A lock that another program holds is waited for, said once, and Ctrl-C
// ends the wait at once with the file untouched.
void notice_to_pipe(void* context) {
  const int fd = *static_cast<int*>(context);
  (void)!::write(fd, "w", 1);
}

TEST_F(StoreFault, BusyLockIsAnnouncedAndInterruptible) {
  const std::string old = "1,2,3,4,5,6,0,1.000000,OLD";
  write_file(dir.file("lk.dat"), old);
  ASSERT_EQ(::link(dir.file("lk.dat").c_str(), dir.file("link.dat").c_str()), 0);
  const int held = ::open(dir.file("lk.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  int notices[2];
  ASSERT_EQ(::pipe(notices), 0);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(held);  // the lock stays with the parent's descriptor alone
    ::close(notices[0]);
    store_crossing_data(dir.fd(), "lk.dat", record(), {notice_to_pipe, &notices[1]});
    ::_exit(0);
  }
  ::close(notices[1]);
  pollfd wait{notices[0], POLLIN, 0};
  EXPECT_EQ(::poll(&wait, 1, 20000), 1) << "the wait was never announced";
  ::kill(pid, SIGINT);
  ::usleep(100000);
  ::close(held);  // a store that went on after Ctrl-C would write now
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  ::close(notices[0]);
  EXPECT_EQ(read_file(dir.file("lk.dat")), old);
}

// Extended attributes (an ACL among them) are the file's, and a new file
// would not have them: the record is written in place, into the same inode.
TEST_F(StoreFault, ExtendedAttributesAreKept) {
  write_file(dir.file("ref.dat"), "1,2,3,4,5,6,0,1.000000,OLD");
  if (::setxattr(dir.file("ref.dat").c_str(), "user.note", "kept", 4, 0) != 0) {
    GTEST_SKIP() << "this file system takes no user attributes: " << std::strerror(errno);
  }
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("ref.dat").c_str(), &before), 0);
  EXPECT_EQ(store_crossing_data(dir.fd(), "ref.dat", record()), store_result::stored);
  EXPECT_EQ(read_file(dir.file("ref.dat")), "6,0,0,0,0,0,0,1.500000,NEW");
  char value[8] = {};
  EXPECT_EQ(::getxattr(dir.file("ref.dat").c_str(), "user.note", value, sizeof value), 4);
  EXPECT_STREQ(value, "kept");
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("ref.dat").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// A symbolic link is opened through by the kernel and its target written in
// place: the same inode, and the link stays a link.
TEST_F(StoreFault, SymbolicLinkTargetIsWrittenInPlace) {
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
  write_file(dir.file("real/target.dat"), "1,2,3,4,5,6,0,1.000000,AN-OLDER-LONGER-NAME");
  ASSERT_EQ(::symlink("real/target.dat", dir.file("link.dat").c_str()), 0);
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("real/target.dat").c_str(), &before), 0);
  EXPECT_EQ(store_crossing_data(dir.fd(), "link.dat", record()), store_result::stored);
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("real/target.dat").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(read_file(dir.file("real/target.dat")), "6,0,0,0,0,0,0,1.500000,NEW");
  ASSERT_EQ(::lstat(dir.file("link.dat").c_str(), &after), 0);
  EXPECT_TRUE(S_ISLNK(after.st_mode));
  EXPECT_EQ(list_folder(dir.path()), "link.dat real");
}

// A folder shared by a team: alice's file, group team, mode 0660; bob, in
// the team, stores over it. He cannot give a new file to alice, so it is
// written in place, and alice keeps her file, her group and its attribute.
TEST_F(StoreFault, AnotherUsersSharedFileKeepsOwnerGroupAndAttributes) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as two users";
  constexpr uid_t ALICE = 61001, BOB = 61002;
  constexpr gid_t TEAM = 61000, BOB_GROUP = 61002;
  ASSERT_EQ(::chown(dir.path().c_str(), 0, TEAM), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0770), 0);
  // Without an attribute the owner alone decides; with one, both do.
  for (const bool with_attribute : {false, true}) {
    const std::string file = dir.file("ref.dat");
    write_file(file, "1,2,3,4,5,6,0,1.000000,OLD");
    ASSERT_EQ(::chown(file.c_str(), ALICE, TEAM), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    if (with_attribute && ::setxattr(file.c_str(), "user.note", "kept", 4, 0) != 0) continue;

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const gid_t groups[] = {TEAM};
      if (::setgroups(1, groups) != 0 || ::setgid(BOB_GROUP) != 0 || ::setuid(BOB) != 0) {
        ::_exit(100);
      }
      ::_exit(static_cast<int>(store_crossing_data(dir.fd(), "ref.dat", record())));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(store_result::stored));
    EXPECT_EQ(read_file(file), "6,0,0,0,0,0,0,1.500000,NEW");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ALICE);
    EXPECT_EQ(st.st_gid, TEAM);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
    if (with_attribute) {
      EXPECT_EQ(::getxattr(file.c_str(), "user.note", nullptr, 0), 4);
    }
    EXPECT_EQ(list_folder(dir.path()), "ref.dat");
  }
}

}  // namespace
}  // namespace sidtrack
