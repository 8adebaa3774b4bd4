// A whole session on arbitrary bytes: the first byte gives the length of a
// sat.dat, the rest is standard input. Each run gets a fresh folder, so that
// files stored by one run cannot steer the next. '/' is mapped to '_' in the
// input so that every file name stays inside that folder.
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "console/console.hpp"
#include "fuzz_support.hpp"

namespace {

void remove_folder(const std::string& path) {
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") ::unlink((path + "/" + name).c_str());
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t sat_size = std::min<std::size_t>(data[0], size - 1);
  const uint8_t* sat = data + 1;
  std::vector<uint8_t> input(data + 1 + sat_size, data + size);
  for (uint8_t& c : input) {
    if (c == '/') c = '_';
  }

  char folder_name[] = "/tmp/sidtrack-fuzz-XXXXXX";
  if (::mkdtemp(folder_name) == nullptr) std::abort();
  const int folder = ::open(folder_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int sat_fd = ::openat(folder, "sat.dat", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (folder < 0 || sat_fd < 0 ||
      ::write(sat_fd, sat, sat_size) != static_cast<ssize_t>(sat_size)) {
    std::abort();
  }
  ::close(sat_fd);

  static const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const int in = sidtrack::fuzz::descriptor_holding(input.data(), input.size());
  const int status = sidtrack::run_session(in, sink, sink, folder);
  if (status != 0 && status != 1) std::abort();

  ::close(in);
  ::close(folder);
  remove_folder(folder_name);
  return 0;
}
