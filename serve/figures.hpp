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

// An output_sink that lays out in memory what the writers of
// sidtrack-schedule write: an answer is text.
class text_collector {
 public:
  text_collector();
  ~text_collector();
  text_collector(const text_collector&) = delete;
  text_collector& operator=(const text_collector&) = delete;
  output_sink& sink() { return out_; }
  // Everything written; false when a write failed.
  bool take(std::string& text);
  // How many bytes have been written so far.
  std::size_t size() const { return text_.size() + out_.size; }

 private:
  std::string text_;
  output_sink out_;
};

}  // namespace sidtrack

#endif  // SIDTRACK_SERVE_FIGURES_HPP
