// Answers written by the writers of sidtrack-schedule, which write to a
// descriptor: into a memory file that each thread keeps and empties for
// its next answer.
#include <cerrno>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "serve/serve.hpp"

namespace sidtrack {
namespace {

// The thread's memory files, made as its answers first need them (one
// answer may write a piece into a second while the first is open) and
// closed with the thread.
struct thread_memory_files {
  std::vector<int> idle;
  ~thread_memory_files() {
    for (const int fd : idle) ::close(fd);
  }
};
thread_local thread_memory_files files;

int emptied_memory_file() {
  int fd = -1;
  if (!files.idle.empty()) {
    fd = files.idle.back();
    files.idle.pop_back();
  } else {
    fd = ::memfd_create("sidtrack-serve-answer", MFD_CLOEXEC);
  }
  if (fd >= 0 && (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

text_collector::text_collector() { out_.fd = emptied_memory_file(); }

text_collector::~text_collector() {
  if (out_.fd >= 0) files.idle.push_back(out_.fd);
}

bool text_collector::take(std::string& text) {
  if (!flush(out_)) return false;
  const off_t size = ::lseek(out_.fd, 0, SEEK_CUR);
  if (size < 0) return false;
  text.resize(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n =
        ::pread(out_.fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace sidtrack
