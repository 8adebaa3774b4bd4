// The reference dialogue through the real program: every path of its state
// table, the files it writes, and saving under faults.
#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.hpp"

namespace sidtrack {
namespace {

using namespace sidtrack::testing;

// A crossing on 6/1/93 at 4:05:07, ascending, so that the typical check time
// falls 32338 s after it.
constexpr std::string_view NEW_CROSSING = "NEWSAT\n6\n1\n93\n4\n5\n7\n0\n3.25\n";
constexpr std::string_view NEW_RECORD = "6,1,93,4,5,7,0,3.250000,NEWSAT";
constexpr std::string_view NEW_RESULTS =
    "Crossing_System_Time : 44683507 Check GMT : 6/1/93  13:04:05\n"
    "Check_System_Time    : 44715845\n"
    "MV4T_Sidereal_Time   : 82893  Track_Table_# : 46\n"
    "Instantaneous Inclin  : 2.29\n";
constexpr std::string_view OLD_RECORD = "1,2,3,4,5,6,0,1.000000,OLDSAT";

class Dialogue : public folder_with_sat_dat {
 protected:
  // A run that stores the new crossing under `name`.
  run_result store_as(std::string_view name, const run_options& options = {}) {
    return run(concat({"n\nn\n", NEW_CROSSING, "y\n", name, "\n", TYPICAL_CHECK_TIME}), options);
  }
  std::string stored_output(std::string_view message) {
    return concat(
        {START, SOURCE, ENTRY_PROMPTS, STORE, FILENAME, message, CHECK_TIME_PROMPTS, NEW_RESULTS});
  }
};

TEST_F(Dialogue, ManualEntryWithoutStoring) {
  const run_result r = run(concat({"N\nN\n", NEW_CROSSING, "N\n", TYPICAL_CHECK_TIME}));
  EXPECT_EQ(r.out, concat({START, SOURCE, ENTRY_PROMPTS, STORE, CHECK_TIME_PROMPTS, NEW_RESULTS}));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(list_folder(dir.path()), "sat.dat");
}

TEST_F(Dialogue, StoreWritesTheRecordAndUsesIt) {
  const run_result r = store_as("new.dat");
  EXPECT_EQ(r.out, stored_output(""));
  EXPECT_EQ(read_file(dir.file("new.dat")), NEW_RECORD);
  EXPECT_EQ(list_folder(dir.path()), "new.dat sat.dat");  // no temporary file left
}

TEST_F(Dialogue, StoreOverAnExistingFileAndOverSatDat) {
  write_file(dir.file("old.dat"), OLD_RECORD);
  ASSERT_EQ(::chmod(dir.file("old.dat").c_str(), 0640), 0);
  EXPECT_EQ(store_as("old.dat").out, stored_output(""));
  EXPECT_EQ(read_file(dir.file("old.dat")), NEW_RECORD);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("old.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the permission bits are kept

  EXPECT_EQ(store_as("sat.dat").status, 0);
  EXPECT_EQ(read_file(dir.file("sat.dat")), NEW_RECORD);
  // The next run starts from it.
  EXPECT_EQ(run("").out.substr(0, 100).find("SATELLITE NAME  : NEWSAT\n"), 26u);
}

TEST_F(Dialogue, StoreThroughASymbolicLinkReplacesItsTarget) {
  ASSERT_EQ(::mkdir(dir.file("real").c_str(), 0755), 0);
  write_file(dir.file("real/target.dat"), OLD_RECORD);
  ASSERT_EQ(::symlink("real/target.dat", dir.file("link.dat").c_str()), 0);
  EXPECT_EQ(store_as("link.dat").out, stored_output(""));
  EXPECT_EQ(read_file(dir.file("real/target.dat")), NEW_RECORD);
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("link.dat").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(list_folder(dir.file("real")), "target.dat");
}

TEST_F(Dialogue, StoreThatCannotOpen) {
  for (std::string_view name : {"missing/x.dat", "sub", "sub/"}) {
    ::mkdir(dir.file("sub").c_str(), 0755);
    const run_result r = store_as(name);
    EXPECT_EQ(r.out, stored_output(concat({"Can't open file ", name, "\n"}))) << name;
    EXPECT_EQ(r.err,
              concat({"sidtrack: ", name, ": cannot be opened for writing; nothing was stored\n"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(list_folder(dir.file("sub")), "") << name;
  }
}

TEST_F(Dialogue, StoreUnderAFullDiskKeepsTheOldFile) {
  write_file(dir.file("old.dat"), OLD_RECORD);
  run_options full;
  full.file_size_limit = 0;  // every write to a regular file fails with EFBIG
  const run_result r = store_as("old.dat", full);
  EXPECT_EQ(r.out, stored_output("Can't write file old.dat\n"));
  EXPECT_EQ(read_file(dir.file("old.dat")), OLD_RECORD);
  EXPECT_EQ(list_folder(dir.path()), "old.dat sat.dat");

  // A new file that cannot be written is not left behind half made, nor is
  // the target that a link names and that the store had to create.
  EXPECT_EQ(store_as("new.dat", full).out, stored_output("Can't write file new.dat\n"));
  EXPECT_EQ(list_folder(dir.path()), "old.dat sat.dat");
  ASSERT_EQ(::symlink("tgt.dat", dir.file("dangling").c_str()), 0);
  EXPECT_EQ(store_as("dangling", full).out, stored_output("Can't write file dangling\n"));
  EXPECT_EQ(list_folder(dir.path()), "dangling old.dat sat.dat");
}

// A size limit with SIGXFSZ at its default: the write fails, the run says
// so and goes on to the results, however the store had to go.
TEST_F(Dialogue, SizeLimitWithItsSignalAtTheDefaultIsReported) {
  write_file(dir.file("old.dat"), OLD_RECORD);
  ASSERT_EQ(::link(dir.file("old.dat").c_str(), dir.file("link.dat").c_str()), 0);
  run_options limited;
  limited.file_size_limit = 10;
  limited.sigxfsz_default = true;
  for (std::string_view name : {"old.dat", "new.dat"}) {
    const run_result r = store_as(name, limited);
    EXPECT_EQ(r.out, stored_output(concat({"Can't write file ", name, "\n"}))) << name;
    EXPECT_EQ(r.err, concat({"sidtrack: ", name, ": cannot be written; nothing was stored\n"}));
    EXPECT_EQ(r.status, 1) << name;
  }
  EXPECT_EQ(read_file(dir.file("old.dat")), OLD_RECORD);
  EXPECT_EQ(list_folder(dir.path()), "link.dat old.dat sat.dat");
}

TEST_F(Dialogue, FileTooLongToRewriteInPlaceIsRefused) {
  const std::string big = std::string(OLD_RECORD) + std::string(70000, ' ');
  write_file(dir.file("big.dat"), big);
  ASSERT_EQ(::link(dir.file("big.dat").c_str(), dir.file("link.dat").c_str()), 0);
  const run_result r = store_as("big.dat");
  EXPECT_EQ(r.out, stored_output("Can't write file big.dat\n"));
  EXPECT_EQ(r.err,
            "sidtrack: big.dat: holds more than 64 KiB and would have to be rewritten in place; "
            "nothing was stored\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.file("big.dat")), big);
}

// Whether a process waits for an flock on the file: /proc/locks shows each
// blocked request with "->" and the file's device and inode.
bool someone_waits_for(const std::string& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::istringstream locks(read_file("/proc/locks"));
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

// Another program holds the lock on a file that goes in place: the run says
// so on standard error at once, waits, and stores once the lock is free.
TEST_F(Dialogue, StoreWaitsForALockAndSaysSo) {
  write_file(dir.file("lk.dat"), OLD_RECORD);
  ASSERT_EQ(::link(dir.file("lk.dat").c_str(), dir.file("link.dat").c_str()), 0);
  const int held = ::open(dir.file("lk.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  std::thread release([&] {
    for (int tries = 0; tries < 3000 && !someone_waits_for(dir.file("lk.dat")); ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(held);
  });
  const run_result r = store_as("lk.dat");
  release.join();
  EXPECT_EQ(r.out, stored_output(""));
  EXPECT_EQ(r.err, "sidtrack: waiting for lk.dat, which another program has locked\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(dir.file("link.dat")), NEW_RECORD);
}

// Loading the run's own output would read what it prints, and on a pipe
// wait for itself for ever.
TEST_F(Dialogue, LoadingTheRunsOwnOutputIsRefused) {
  run_options bounded;
  bounded.timeout_seconds = 20;
  const run_result r = run(concat({"n\nf\n/dev/stdout\n", TYPICAL_CHECK_TIME}), bounded);
  EXPECT_EQ(r.out, concat({START, SOURCE, FILENAME, "Can't open file /dev/stdout\n",
                           CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));
  EXPECT_EQ(r.status, 1);
}

// The run's own standard input, as a file: never replaced, even when the
// file name answers the store question.
TEST_F(Dialogue, StoreOverTheRunsOwnInputIsRefused) {
  const std::string answers =
      concat({"n\nn\n", NEW_CROSSING, "y\nanswers.txt\n", TYPICAL_CHECK_TIME});
  write_file(dir.file("answers.txt"), answers);
  run_options from_file;
  from_file.program = "/bin/sh";
  from_file.arguments = {"-c", "exec \"$0\" < answers.txt", SIDTRACK_PROGRAM};
  const run_result r = run("", from_file);
  EXPECT_EQ(r.out, stored_output("Can't open file answers.txt\n"));
  EXPECT_EQ(r.err, "sidtrack: answers.txt: cannot be opened for writing; nothing was stored\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(dir.file("answers.txt")), answers);
}

// A FIFO named at the file name prompt: opening it waits for the other
// end, and the prompt is on the screen before the run waits there.
struct streamed_run {
  pid_t pid = -1;
  int out = -1;  // the program's standard output
};

streamed_run start_in(const std::string& folder, std::string_view input) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    ::execl(SIDTRACK_PROGRAM, "sidtrack", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  (void)!::write(in[1], input.data(), input.size());  // far less than a pipe holds
  ::close(in[1]);
  return {pid, out[0]};
}

// Reads the program's output until it holds `text`, for at most 20 s.
std::string read_until(int fd, std::string_view text) {
  std::string seen;
  for (int waited = 0; seen.find(text) == std::string::npos && waited < 200; ++waited) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return seen;
}

TEST_F(Dialogue, PromptIsShownBeforeAFifoIsOpened) {
  ASSERT_EQ(::mkfifo(dir.file("fifo.dat").c_str(), 0600), 0);
  for (const bool storing : {false, true}) {
    const std::string input =
        storing ? concat({"n\nn\n", NEW_CROSSING, "y\nfifo.dat\n", TYPICAL_CHECK_TIME})
                : concat({"n\nf\nfifo.dat\n", TYPICAL_CHECK_TIME});
    const streamed_run run = start_in(dir.path(), input);
    ASSERT_GE(run.pid, 0);
    // The run now waits for the FIFO's other end; the prompt must be out.
    std::string out = read_until(run.out, FILENAME);
    EXPECT_NE(out.find(FILENAME), std::string::npos) << storing << ": " << out;
    const int fifo = ::open(dir.file("fifo.dat").c_str(), storing ? O_RDONLY : O_WRONLY);
    ASSERT_GE(fifo, 0);
    if (storing) {
      char record[128];
      const ssize_t n = ::read(fifo, record, sizeof record);
      EXPECT_EQ(std::string(record, n > 0 ? static_cast<std::size_t>(n) : 0), NEW_RECORD);
    } else {
      (void)!::write(fifo, NEW_RECORD.data(), NEW_RECORD.size());
    }
    ::close(fifo);
    out += read_until(run.out, "Instantaneous Inclin  : ");
    ::close(run.out);
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << storing << ": " << status;
    EXPECT_NE(out.find("Instantaneous Inclin  : 2.29"), std::string::npos) << out;
  }
}

TEST_F(Dialogue, StoreToDevices) {
  EXPECT_EQ(store_as("/dev/full").out, stored_output("Can't write file /dev/full\n"));
  EXPECT_EQ(store_as("/dev/null").out, stored_output(""));
}

TEST_F(Dialogue, FileNameLongerThan39IsRefusedWhole) {
  const std::string forty(40, 'a');
  const std::string thirty_nine(39, 'b');
  EXPECT_EQ(store_as(forty).out, stored_output(concat({"Can't open file ", forty, "\n"})));
  EXPECT_EQ(list_folder(dir.path()), "sat.dat");
  EXPECT_EQ(store_as(thirty_nine).out, stored_output(""));
  EXPECT_EQ(read_file(dir.file(thirty_nine)), NEW_RECORD);

  const std::string huge(100000, 'c');
  const run_result r = run(concat({"n\nf\n", huge, "\n", TYPICAL_CHECK_TIME}));
  EXPECT_EQ(r.out, concat({START, SOURCE, FILENAME, "Can't open file ", huge, "\n",
                           CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));
}

TEST_F(Dialogue, LoadShowsLayoutB) {
  write_file(dir.file("other.dat"), "12,31,99,4,5,0,0,7.125,OTHER\n");
  const run_result r = run(concat({"n\nF\nother.dat\n", TYPICAL_CHECK_TIME}));
  EXPECT_EQ(r.out, concat({START, SOURCE, FILENAME,
                           "SATELLITE NAME  : OTHER\nMAX INCLINATION : 7.12\n"
                           "ZERO CROSSING   : ASCENDING NODE 12/31/99  4:5:0  GMT\n",
                           CHECK_TIME_PROMPTS,
                           "Crossing_System_Time : 252389100 Check GMT : 6/1/93  13:04:05\n"
                           "Check_System_Time    : 44715845\n"
                           "MV4T_Sidereal_Time   : 82893  Track_Table_# : 46\n"
                           "Instantaneous Inclin  : -1.16\n"}));
  EXPECT_EQ(r.status, 0);
}

TEST_F(Dialogue, LoadThatCannotOpenKeepsTheShownData) {
  ::mkdir(dir.file("folder").c_str(), 0755);
  for (std::string_view name : {"nosuch.dat", "folder"}) {
    const run_result r = run(concat({"n\nf\n", name, "\n", TYPICAL_CHECK_TIME}));
    EXPECT_EQ(r.out, concat({START, SOURCE, FILENAME, "Can't open file ", name, "\n",
                             CHECK_TIME_PROMPTS, TYPICAL_RESULTS}));
  }
}

TEST_F(Dialogue, MalformedLoadedFileMixesOldAndNew) {
  write_file(dir.file("short.dat"), "4,1,95");
  const run_result r = run(concat({"n\nf\nshort.dat\n"}));
  EXPECT_NE(r.out.find("SATELLITE NAME  : TESTSAT1\nMAX INCLINATION : 2.50\n"
                       "ZERO CROSSING   : DESCENDING NODE 4/1/95  14:7:30  GMT\n"),
            std::string::npos)
      << r.out;
}

TEST_F(Dialogue, RestOfAnAnswerLineGoesToTheNextRead) {
  // "new": n chooses manual entry and "ew" is the name at once.
  run_result r = run(concat({"n\nnew\n6\n1\n93\n4\n5\n7\n0\n3.25\nn\n", TYPICAL_CHECK_TIME}));
  EXPECT_EQ(r.out, concat({START, SOURCE, ENTRY_PROMPTS, STORE, CHECK_TIME_PROMPTS, NEW_RESULTS}));
  // "file": f chooses loading and "ile" is the file name.
  write_file(dir.file("ile"), OLD_RECORD);
  r = run("n\nfile\n");
  EXPECT_NE(r.out.find(concat({FILENAME, "SATELLITE NAME  : OLDSAT\n"})), std::string::npos);
  // "yes" at the store question saves under "es".
  r = run(concat({"n\nn\n", NEW_CROSSING, "yes\n"}));
  EXPECT_EQ(read_file(dir.file("es")), NEW_RECORD);
  // "yes" holds no answer to the source question and is passed over.
  r = run("n\nyes\nf\nile\n");
  EXPECT_NE(r.out.find("SATELLITE NAME  : OLDSAT\n"), std::string::npos);
}

TEST_F(Dialogue, TwoWordNameAndNonNumberDuringEntry) {
  // The second word of the name is no number: every number prompt fails in
  // turn, and the store question's reader passes over the rest.
  const run_result r = run(concat({"n\nn\nBIG SAT\n6\n1\n93\n4\n5\n7\n0\n3.25\ny\nkept.dat\n"}));
  EXPECT_EQ(read_file(dir.file("kept.dat")), "3,15,93,14,7,30,1,2.500000,BIG");
  // A number as the second word is taken as the month.
  run(concat({"n\nn\nBIG 7\n1\n93\n4\n5\n7\n0\n3.25\ny\nnext.dat\n"}));
  EXPECT_EQ(read_file(dir.file("next.dat")), "7,1,93,4,5,7,0,3.250000,BIG");
}

TEST_F(Dialogue, OutOfRangeEntriesAndLongNamesAreTakenAsTheyCome) {
  run(concat({"n\nn\nABCDEFGHIJKLMNOPQRSTUVWXYZ\n\n\n13\n1\n93\n4\n5\n7\n-1\n25.0\ny\nodd.dat\n"}));
  EXPECT_EQ(read_file(dir.file("odd.dat")), "13,1,93,4,5,7,-1,25.000000,ABCDEFGHIJKLMNOPQRS");
}

TEST_F(Dialogue, EndOfInputAtEachQuestionEndsTheRun) {
  struct row {
    std::string input, output;
  };
  const row rows[] = {
      {"n\n", concat({START, "ENTER NEW CROSSING DATA(N) OR USE DATA FROM A FILE(F) ?\n"})},
      {"n\nx\n", concat({START, "ENTER NEW CROSSING DATA(N) OR USE DATA FROM A FILE(F) ?\n"})},
      {concat({"n\nn\n", NEW_CROSSING}), concat({START, SOURCE, ENTRY_PROMPTS, STORE, "\n"})},
  };
  for (const row& r : rows) {
    const run_result result = run(r.input);
    EXPECT_EQ(result.out, r.output);
    EXPECT_EQ(result.status, 1);
  }
  EXPECT_EQ(list_folder(dir.path()), "sat.dat");
}

}  // namespace
}  // namespace sidtrack
