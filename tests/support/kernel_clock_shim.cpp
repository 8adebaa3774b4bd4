// A kernel clock of the test's choosing for a whole program: preloaded
// (LD_PRELOAD), ntp_adjtime and adjtimex answer a read (modes 0) as a
// kernel whose clock is synchronised, or not, as KERNEL_CLOCK says:
// "synchronised" (a maximum error of 1 ms) or "unsynchronised" (16 s, as
// the kernels of containers say), or the answer itself as three numbers:
// the state returned, the status bits and the maximum error in
// microseconds ("5 0x3 1000": TIME_ERROR with STA_PLL | STA_PPSFREQ, 1
// ms). Anything else, or a call that would change the clock, fails with
// EPERM: a test never sets the host's clock. Built without the sanitizers,
// as it is preloaded into tools too.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/timex.h>

namespace {

int answer(timex* t) {
  const char* state = std::getenv("KERNEL_CLOCK");
  if (t == nullptr || t->modes != 0 || state == nullptr) {
    errno = EPERM;
    return -1;
  }
  if (std::strcmp(state, "synchronised") == 0) {
    *t = timex{};
    t->status = STA_PLL;
    t->maxerror = 1000;
    return TIME_OK;
  }
  if (std::strcmp(state, "unsynchronised") == 0) {
    *t = timex{};
    t->status = STA_UNSYNC;
    t->maxerror = 16'000'000;
    return TIME_ERROR;
  }
  char* end = nullptr;
  const long returned = std::strtol(state, &end, 0);
  char* status_end = nullptr;
  const long status = std::strtol(end, &status_end, 0);
  char* error_end = nullptr;
  const long max_error = std::strtol(status_end, &error_end, 0);
  if (end != state && status_end != end && error_end != status_end && *error_end == '\0') {
    *t = timex{};
    t->status = static_cast<int>(status);
    t->maxerror = max_error;
    return static_cast<int>(returned);
  }
  errno = EPERM;
  return -1;
}

}  // namespace

extern "C" int ntp_adjtime(timex* t) { return answer(t); }
extern "C" int adjtimex(timex* t) { return answer(t); }
