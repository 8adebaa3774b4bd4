// Helpers for the fuzz targets: a readable descriptor over the fuzzer's bytes.
#ifndef SIDTRACK_TESTS_FUZZ_FUZZ_SUPPORT_HPP
#define SIDTRACK_TESTS_FUZZ_FUZZ_SUPPORT_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace sidtrack::fuzz {

// A descriptor positioned at the start of the bytes; aborts if the system
// refuses, since a fuzzer that silently tests nothing is worse than none.
inline int descriptor_holding(const uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("sidtrack-fuzz", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace sidtrack::fuzz

#endif  // SIDTRACK_TESTS_FUZZ_FUZZ_SUPPORT_HPP
