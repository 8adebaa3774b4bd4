// --rotator: a rotator controller driven over the rotctld protocol while a
// follow runs. At the follow's start and then every --step seconds the
// satellite's position from the station goes out as `P AZ EL` and its
// answer `RPRT 0` is awaited; a refusal (`RPRT -N`), a connection refused
// or lost, or no answer in ANSWER_SECONDS is said in a line and tried
// again after a back-off that doubles up to MOST_BACK_OFF_SECONDS, and the
// follow goes on. A position below --min-elevation is not sent, and said
// once a pass. Internal to the schedule front end.
#ifndef SIDTRACK_SCHEDULE_LIVE_ROTATOR_HPP
#define SIDTRACK_SCHEDULE_LIVE_ROTATOR_HPP

#include <sys/socket.h>

#include <cstdint>
#include <span>

#include "live/live.hpp"
#include "schedule/schedule.hpp"

namespace sidtrack {

inline constexpr int32_t ANSWER_SECONDS = 5;
inline constexpr int32_t MOST_BACK_OFF_SECONDS = 60;

class rotator_link {
 public:
  // Resolves the request's HOST:PORT (numeric or by name, once); resolved()
  // is false after a line on `err` where it cannot be.
  rotator_link(const schedule_request& request, std::span<const satellite> sats, station_plan& plan,
               output_sink& err);
  ~rotator_link();
  rotator_link(const rotator_link&) = delete;
  rotator_link& operator=(const rotator_link&) = delete;
  bool resolved() const { return address_count_ > 0; }

  // Acts on what the turn brought (an answer, a connection made or lost)
  // and on what is due at `now`, and adds to `next` what it waits for: its
  // socket, the next instant it acts at, the time left for an answer.
  void turn(const live_turn& turn, system_seconds now, live_wait& next);

 private:
  enum class state { idle, connecting, connected, answering };
  void start_connecting(system_seconds now);
  void connected(system_seconds now);
  void send_position(system_seconds now);
  void read_answers(const live_turn& turn, system_seconds now);
  void answer(std::string_view line, system_seconds now);
  // A fault said with its words, the connection closed where `drop`, and
  // the next try after the back-off.
  void fail(std::initializer_list<std::string_view> words, system_seconds now, bool drop);
  void close_socket();
  static int64_t monotonic_ns();

  const char* text_;  // HOST:PORT as given
  std::span<const satellite> sats_;
  station_plan& plan_;
  output_sink& err_;
  int32_t step_;
  double min_elevation_;
  sockaddr_storage addresses_[4] = {};
  socklen_t address_sizes_[4] = {};
  std::size_t address_count_ = 0;
  std::size_t trying_ = 0;  // the address tried
  state state_ = state::idle;
  int fd_ = -1;
  int64_t next_at_ = 0;      // system seconds: the next position, or the next try
  int64_t deadline_ns_ = 0;  // monotonic: the end of a connection's making or of an answer's wait
  int32_t back_off_ = 1;     // seconds: [1, MOST_BACK_OFF_SECONDS]
  bool failing_ = false;     // the last try failed: the next success is said
  bool below_said_ = false;  // the pass below --min-elevation said
  char sent_[48] = {};       // the last command, for its refusal's line
  std::size_t sent_size_ = 0;
  char line_[128] = {};  // an answer's bytes so far
  std::size_t line_size_ = 0;
};

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_LIVE_ROTATOR_HPP
