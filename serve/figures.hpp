// The page and the figures, as sidtrack-serve's answers write them.
#ifndef SIDTRACK_SERVE_FIGURES_HPP
#define SIDTRACK_SERVE_FIGURES_HPP

#include <cstddef>
#include <string>
#include <string_view>

#include "live/live.hpp"
#include "serve/station.hpp"
#include "text/text.hpp"

namespace sidtrack {

// The page's three files, built into the program.
std::string_view page_html();
std::string_view page_css();
std::string_view page_script();

// The instant's figures of every satellite as one JSON object.
void write_now_json(output_sink& out, const station& st, unix_seconds at,
                    const kernel_clock& clock);
// Prometheus' text format (0.0.4) of the same figures at `now`.
void write_metrics(output_sink& out, const station& st, unix_seconds now,
                   const kernel_clock& clock);

}  // namespace sidtrack

#endif  // SIDTRACK_SERVE_FIGURES_HPP
