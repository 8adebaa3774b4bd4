// The warnings about what every figure rests on besides the reference's
// fields: the kernel's clock, and the reference's age at the instants
// shown, with the amplitude that the model has grown to by then.
#include "formats/pieces.hpp"
#include "schedule/diagnostics.hpp"
#include "schedule/live/live_front_ends.hpp"

namespace sidtrack {
namespace {

// Microseconds as seconds: whole where they are, else with the tenths
// (rounded down): "16", "2.5"; "under 0.1" below a tenth.
short_text seconds_text(long microseconds) {
  short_text t;
  if (microseconds < 100'000) {
    for (char c : std::string_view("under 0.1")) t.text[t.size++] = c;
    return t;
  }
  const auto whole = integer_text(microseconds / 1'000'000);
  for (char c : whole.view()) t.text[t.size++] = c;
  if (microseconds % 1'000'000 >= 100'000) {
    t.text[t.size++] = '.';
    t.text[t.size++] = static_cast<char>('0' + microseconds % 1'000'000 / 100'000);
  }
  return t;
}

}  // namespace

void warn_about_reference_age(output_sink& err, const satellite& sat, system_seconds at) {
  if (!reference_is_doubtful(reference_age_at(sat, at))) return;
  put(err, SCHEDULE_PROGRAM);
  put(err, ": ");
  put_reference_doubt(err, sat, at);
  put(err, "\n");
}

void warn_about_clock(output_sink& err, const kernel_clock& clock) {
  if (!clock_is_doubtful(clock)) return;
  const auto error = seconds_text(clock.max_error_us < 0 ? 0 : clock.max_error_us);
  if (!clock.synchronised) {
    complain(err, {"the system clock is not synchronised (the kernel puts its error at up to ",
                   error.view(), " s); every time here rests on it"});
  } else {
    complain(err, {"the system clock may be off by up to ", error.view(),
                   " s; every time here rests on it"});
  }
}

}  // namespace sidtrack
