// The system calls that decide whether a stored reference file is safe on
// disk, behind pointers so that tests can make any one of them fail.
// Internal to the reference library.
#ifndef SIDTRACK_REFERENCE_STORAGE_CALLS_HPP
#define SIDTRACK_REFERENCE_STORAGE_CALLS_HPP

#include <sys/types.h>

namespace sidtrack {

struct storage_calls {
  int (*create)(int folder_fd, const char* name, int flags, unsigned mode);  // openat
  int (*fsync)(int fd);
  int (*close)(int fd);
  // renameat2: flags 0 replaces the target, RENAME_NOREPLACE never does.
  int (*rename)(int old_folder, const char* old_name, int new_folder, const char* new_name,
                unsigned flags);
  int (*ftruncate)(int fd, off_t length);  // the cut of an in-place rewrite and of its undo
};

// The real calls unless a test has put others in.
extern storage_calls storage;

}  // namespace sidtrack

#endif  // SIDTRACK_REFERENCE_STORAGE_CALLS_HPP
