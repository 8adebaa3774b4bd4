// A span laid out in a format, as sidtrack-schedule prints it and
// sidtrack-serve answers it.
#ifndef SIDTRACK_FORMATS_SPAN_HPP
#define SIDTRACK_FORMATS_SPAN_HPP

#include <cstdint>
#include <span>

#include "formats/formats.hpp"

namespace sidtrack {

struct station_plan;

// What a span's layout is asked for.
struct span_request {
  schedule_format format = schedule_format::text;
  system_seconds from;   // [0, 2147483647]
  system_seconds until;  // (from, 2147483648]
  system_seconds now;    // the clock, for the picture's marker
  // The station's pointing (formats/pointing_formats.hpp), or none.
  station_plan* pointing = nullptr;
  // The seconds between the lines of a program track, [1, 1795].
  int32_t step = 60;
};

// Streams the span's rows for the satellites (at least one, in the order
// given) to `out`, in its format, or draws its picture; with the station's
// pointing, a program track, or the rows with each satellite's azimuth,
// elevation and range. A failed write ends the rows (out.error tells).
void write_span(output_sink& out, const span_request& request, std::span<const satellite> sats);

}  // namespace sidtrack

#endif  // SIDTRACK_FORMATS_SPAN_HPP
