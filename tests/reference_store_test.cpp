// Storing a record when the last steps of a safe save fail: the old file
// must stay byte for byte and no temporary file may be left.
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
int failing_renameat(int, const char*, int, const char*) {
  errno = EIO;
  return -1;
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

// A disk with no room even for an empty file is not written in place.
TEST_F(StoreFault, EveryFailingStepKeepsTheOldFile) {
  const struct {
    const char* step;
    storage_calls calls;
  } faults[] = {
      {"create", {create_on_full_disk, real.fsync, real.close, real.renameat}},
      {"fsync", {real.create, failing_fsync, real.close, real.renameat}},
      {"close", {real.create, real.fsync, failing_close, real.renameat}},
      {"rename", {real.create, real.fsync, real.close, failing_renameat}},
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

}  // namespace
}  // namespace sidtrack
