// The environment of the commands of --exec: the process's own, less any
// variable of sidtrack's names, then those, whose values each row sets in
// place, so that a command takes the row's values from its environment and
// never from its text.
#ifndef SIDTRACK_SCHEDULE_LIVE_COMMAND_ENVIRONMENT_HPP
#define SIDTRACK_SCHEDULE_LIVE_COMMAND_ENVIRONMENT_HPP

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "reference/satellite.hpp"

namespace sidtrack {

// The variables of a command's environment, in this order.
inline constexpr const char* COMMAND_VARIABLES[] = {
    "SIDTRACK_SATELLITE",         "SIDTRACK_TABLE",
    "SIDTRACK_START_GMT",         "SIDTRACK_START_LOCAL",
    "SIDTRACK_START_SYSTEM_TIME", "SIDTRACK_SECONDS",
    "SIDTRACK_INCLINATION",       "SIDTRACK_LEAD"};
inline constexpr std::size_t VARIABLES = std::size(COMMAND_VARIABLES);

// The environment of the commands: the process's own, less any variable of
// the names above, then those, whose values each row sets in place. Made
// once, at the follow's start.
class command_environment {
 public:
  command_environment();
  // The row's values; the satellite's name byte for byte, as it is.
  char* const* of(const satellite& sat, const schedule_row& row, int32_t lead);

 private:
  static bool is_ours(const char* entry);
  void set(std::size_t i, std::string_view value, std::string_view more = "");
  // The longest value is a local time with its offset, 25 bytes, or a
  // name of 19.
  char texts_[VARIABLES][64] = {};
  std::vector<char*> pointers_;
};

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_LIVE_COMMAND_ENVIRONMENT_HPP
