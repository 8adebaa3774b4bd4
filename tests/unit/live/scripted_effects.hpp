// What the fakes of the live seams share, as the kernel is shared by the
// real ones: the clock the test moves, and one log of every effect a front
// end asks of any seam, in the order asked.
#ifndef SIDTRACK_TESTS_SCRIPTED_EFFECTS_HPP
#define SIDTRACK_TESTS_SCRIPTED_EFFECTS_HPP

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace sidtrack::testing {

// SIGTERM is "TERM"; a real-time signal, which has no such name, its number.
inline std::string signal_name(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? name : std::to_string(signal);
}

struct scripted_effects {
  timespec clock{};
  std::vector<std::string> log;
};

// A fake's link to the effects it shares, kept as it is when the fake is
// assigned: a system assigned anew (`system = {}`) keeps its fakes on its
// own effects.
class effects_link {
 public:
  explicit effects_link(scripted_effects& effects) : effects_(&effects) {}
  effects_link(const effects_link&) = delete;
  effects_link& operator=(const effects_link& /*other*/) { return *this; }
  ~effects_link() = default;
  scripted_effects* operator->() const { return effects_; }

 private:
  scripted_effects* effects_;
};

}  // namespace sidtrack::testing

#endif  // SIDTRACK_TESTS_SCRIPTED_EFFECTS_HPP
