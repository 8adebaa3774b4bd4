/*
 * Gives the tests scratch folders, file helpers, in-memory descriptors, a temporary TZ and a way
 * to run a real program on pipes. run_program does the most: it forks, prepares the child's
 * descriptors, limits, folder and environment, then feeds input and drains output in one poll loop
 * until both outputs end or time runs out. temp_dir and zone_set undo their work when destroyed,
 * so a test keeps the object as long as it needs the folder or zone.
 */
#include "test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace sidtrack::testing {
namespace {

// Call it straight after the failing call, since the message is taken from errno.
[[noreturn]] void fail(const char* what) {
  throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Errors are ignored, as a destructor calls this: what cannot be removed stays behind.
void remove_tree(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string child = path + "/" + name;
      struct stat st {};
      // lstat does not follow links, so a link to a folder is unlinked and its target left alone.
      // A real folder first gets mode 0700, or one that a test had made unreadable could not be
      // emptied.
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ::chmod(child.c_str(), 0700);
        remove_tree(child);
      } else {
        ::unlink(child.c_str());
      }
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

// Whether the process is blocked in poll or ppoll now: /proc/PID/syscall
// begins with the number of the call it waits in.
bool waits_in_poll(pid_t pid) {
  // The file holds the word "running" for a process that is not blocked; reading a number then
  // fails and the answer is false.
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  file >> number;
  return file && (number == SYS_poll || number == SYS_ppoll);
}

}  // namespace

temp_dir::temp_dir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/sidtrack-test-XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable, terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) fail("mkdtemp");
  path_ = buffer.data();
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) fail("open folder");
}

temp_dir::~temp_dir() {
  ::close(fd_);
  remove_tree(path_);
}

std::string concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view p : parts) size += p.size();
  std::string s;
  s.reserve(size);
  for (std::string_view p : parts) s += p;
  return s;
}

std::string two_decimals(float value) {
  // The longest finite float takes 43 characters: a sign, 39 digits, the point and two decimals.
  char text[64];
  std::snprintf(text, sizeof text, "%4.2f", static_cast<double>(value));
  return text;
}

void write_file(const std::string& path, std::string_view content) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(content.data(), static_cast<std::streamsize>(content.size()));
  if (!file) throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream content;
  // An empty file sets failbit on content, not on file, and the result is still an empty string.
  content << file.rdbuf();
  return content.str();
}

bool file_exists(const std::string& path) {
  struct stat st {};
  // With lstat, a link whose target is gone still counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::string list_folder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  // readdir gives names in no fixed order; sorting lets a test compare the list with a literal. A
  // folder that cannot be opened gives the same empty string as an empty one.
  std::sort(names.begin(), names.end());
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : " ") + name;
  return list;
}

int empty_descriptor() {
  const int fd = ::memfd_create("sidtrack-test", MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create");
  return fd;
}

int descriptor_holding(std::string_view content) {
  const int fd = empty_descriptor();
  std::size_t done = 0;
  // write may take fewer bytes than asked, so it is repeated from where it stopped. The offset
  // then stands at the end and must go back to 0 for the reader.
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) fail("write");
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

std::string descriptor_content(int fd) {
  std::string content;
  char buffer[65536];
  for (off_t at = 0;;) {
    // pread takes its own offset, so the descriptor's position, which the code under test may
    // share, neither matters nor moves.
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return content;
}

run_result run_program(const std::string& folder, std::string_view input,
                       const run_options& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    fail("pipe");
  }
  const pid_t pid = ::fork();
  if (pid < 0) fail("fork");
  // dup2 clears close-on-exec on the copies, while the original pipe ends close at execv. A write
  // end of its own input left open in the child would keep it from ever seeing end of file.
  if (pid == 0) {
    ::dup2(in_pipe[0], STDIN_FILENO);
    if (options.close_stdout) {
      ::close(STDOUT_FILENO);
    } else if (!options.stdout_path.empty()) {
      // Opened before the chdir, so a relative path starts from the test's own folder; a relative
      // options.program is looked up after it, in folder.
      const int fd = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      ::dup2(fd, STDOUT_FILENO);
    } else {
      ::dup2(out_pipe[1], STDOUT_FILENO);
    }
    ::dup2(err_pipe[1], STDERR_FILENO);
    if (options.nonblocking) {
      for (int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      }
    }
    // An ignored signal stays ignored across execv: a write past the limit then fails with EFBIG
    // instead of ending the program.
    if (options.file_size_limit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, options.sigxfsz_default ? SIG_DFL : SIG_IGN);
      const rlimit limit{options.file_size_limit, options.file_size_limit};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // _exit leaves the stdio buffers copied from the parent unflushed. Status 126 means the folder
    // could not be entered, 127 that execv failed.
    if (::chdir(folder.c_str()) != 0) ::_exit(126);
    for (const std::string& setting : options.environment) {
      // Only the first '=' splits: "A=B=C" sets A to "B=C".
      const std::size_t equals = setting.find('=');
      ::setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    std::vector<char*> argv;
    std::string name = options.program;
    // Without a slash, rfind gives npos, and npos + 1 is 0, so the whole name is kept.
    name = name.substr(name.rfind('/') + 1);
    argv.push_back(name.data());
    for (const std::string& argument : options.arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(options.program, argv.data());
    ::_exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // POLLOUT promises room for a little, not for a whole chunk: feed without
  // blocking, so that a program that waits for its output to drain never
  // waits on us.
  ::fcntl(in_pipe[1], F_SETFL, ::fcntl(in_pipe[1], F_GETFL) | O_NONBLOCK);

  // Feed the input and drain both outputs together, so that neither side
  // can block the other however much it writes.
  run_result result;
  ::signal(SIGPIPE, SIG_IGN);
  std::size_t fed = 0;
  int in_fd = in_pipe[1];
  int held_input = -1;  // kept open while the program runs
  if (input.empty() && options.keep_input_open) {
    held_input = in_fd;
    in_fd = -1;
  } else if (input.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  const time_t deadline = ::time(nullptr) + options.timeout_seconds;
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const auto elapsed_ms = [&] {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 10.95 s to 11.05 s is 1000 - 900 = 100 ms.
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
  };
  // Unfed input does not keep the loop going. With stdout_path set or stdout closed, the output
  // pipe has no writer after execv and ends at once.
  while (out_fd >= 0 || err_fd >= 0) {
    // A side that is not yet due is left out of the poll (a negative fd).
    bool feeding = elapsed_ms() >= options.input_delay_ms;
    // Once seen, polled stays true and the process is not looked at again.
    if (feeding && options.input_once_polling && !result.polled && in_fd >= 0) {
      result.polled = waits_in_poll(pid);
      feeding = result.polled;
    }
    const bool draining = elapsed_ms() >= options.output_delay_ms;
    pollfd fds[3] = {{feeding ? in_fd : -1, POLLOUT, 0},
                     {draining ? out_fd : -1, POLLIN, 0},
                     {draining ? err_fd : -1, POLLIN, 0}};
    // While a side is held back, a 10 ms timeout rechecks soon whether it is due.
    const int ready = ::poll(fds, 3, feeding && draining ? 1000 : 10);
    if (ready < 0 && errno != EINTR) fail("poll");
    if (::time(nullptr) > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    if (ready <= 0) continue;
    if (in_fd >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
      const ssize_t n =
          ::write(in_fd, input.data() + fed, std::min<std::size_t>(input.size() - fed, 65536));
      if (n > 0) fed += static_cast<std::size_t>(n);
      // A full pipe is tried again later. Any other failure, such as EPIPE from a program that has
      // stopped reading, ends the feeding.
      const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      if (!full && (n <= 0 || fed == input.size())) {
        if (options.keep_input_open) {
          held_input = in_fd;
        } else {
          ::close(in_fd);
        }
        in_fd = -1;
      }
    }
    int* readers[2] = {&out_fd, &err_fd};
    std::string* sinks[2] = {&result.out, &result.err};
    for (int i = 0; i < 2; ++i) {
      // A hang-up can come with data still in the pipe, so reading goes on until read returns 0.
      if (*readers[i] >= 0 && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char buffer[65536];
        const ssize_t n = ::read(*readers[i], buffer, sizeof buffer);
        if (n > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
          ::close(*readers[i]);
          *readers[i] = -1;
        }
      }
    }
  }
  for (int fd : {in_fd, held_input, out_fd, err_fd}) {
    if (fd >= 0) ::close(fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program killed at the deadline gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

zone_set::zone_set(const char* zone) {
  const char* old = std::getenv("TZ");
  had_ = old != nullptr;
  // Copied because the setenv that follows may invalidate getenv's pointer. had_ tells an unset TZ
  // from an empty one, which the C library treats differently.
  if (had_) old_ = old;
  set(zone);
}

zone_set::~zone_set() {
  if (had_) {
    set(old_.c_str());
  } else {
    ::unsetenv("TZ");
    ::tzset();
  }
}

void zone_set::set(const char* zone) {
  ::setenv("TZ", zone, 1);
  ::tzset();
}

}  // namespace sidtrack::testing
