// The words of the doubt about a reference at an instant, as
// sidtrack-schedule warns of it and sidtrack-serve answers it.
#include "formats/pieces.hpp"
#include "text/message.hpp"

namespace sidtrack {

bool put_reference_doubt(output_sink& out, const satellite& sat, system_seconds at) {
  const reference_age age = reference_age_at(sat, at);
  if (!reference_is_doubtful(age)) return false;
  const short_text date = gmt_text(at, ' ');
  const std::string_view day = date.view().substr(0, 10);  // YYYY-MM-DD
  const auto amplitude = fixed_point_text(static_cast<float>(age.amplitude), 1);
  const message_piece name = file_name(sat.record.stored_sat_name_str);
  const double grown = age.amplitude - static_cast<double>(sat.record.max_inclin);
  const std::string_view how = grown >= 0.0 ? "grown" : "shrunk";
  if (age.days >= 0) {
    put_pieces(out, {name, "'s reference is ", grouped_count(age.days).view(), " days old at ", day,
                     "; the model has ", how, " its amplitude to ", amplitude.view(), "\u00b0"});
  } else {
    put_pieces(out, {name, "'s reference is ", grouped_count(-age.days).view(), " days after ", day,
                     "; the model has ", how, " its amplitude to ", amplitude.view(), "\u00b0"});
  }
  return true;
}

}  // namespace sidtrack
