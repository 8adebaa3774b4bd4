// A list of reference files read and checked as the programs take them:
// each one read, refused with one line where no crossing can have its
// fields, then two of one satellite's name refused, then each maximum
// inclination out of its range warned about.
#include <span>
#include <string_view>

#include <unistd.h>

#include "reference/reference_list.hpp"
#include "text/message.hpp"

namespace sidtrack {

message_piece reference_name(const char* file) {
  return std::string_view(file) == "-" ? message_piece("standard input") : file_name(file);
}

namespace {

void warn_about_inclination(const satellite& sat, const message_piece& file,
                            std::string_view program, output_sink& err) {
  const reference_words warning = inclination_warning_words(sat);
  if (warning.size != 0) complain_as(program, err, {file, ": ", warning.view()});
}

// The satellite of one reference file, checked; false after the line that
// refuses it. A reference whose date, time or node no crossing can have
// gives a schedule that is worth nothing; the maximum inclination is the
// satellite's own and only warned about.
bool load_satellite(const char* file, int folder_fd, std::string_view program, output_sink& err,
                    satellite& sat, file_opening how) {
  // "-" is standard input, as for any GNU tool.
  const bool from_input = std::string_view(file) == "-";
  const message_piece reference = from_input ? message_piece("standard input") : file_name(file);
  reference_reading read;
  if (from_input) {
    input_source in;
    in.fd = STDIN_FILENO;
    read = read_reference(in);
  } else {
    read = read_reference(folder_fd, file, how);
  }
  if (!read.read()) {
    complain_as(program, err, {reference, ": ", read.refusal.view()});
    return false;
  }
  sat = read.sat;
  return true;
}

}  // namespace

references_read read_references(std::span<const char* const> files, int folder_fd,
                                std::string_view program, output_sink& err,
                                std::span<satellite> sats, file_opening how) {
  // Every reference is read and checked before any is used: the first one
  // refused refuses them all, then two of one name do.
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!load_satellite(files[i], folder_fd, program, err, sats[i], how)) {
      return references_read::refused;
    }
  }
  for (std::size_t i = 1; i < files.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (sats[i].name() == sats[j].name()) {
        complain_as(
            program, err,
            {reference_name(files[j]), " and ", reference_name(files[i]),
             " both hold the satellite ", quoted(sats[i].name()), "; give each satellite once"});
        return references_read::same_name;
      }
    }
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    warn_about_inclination(sats[i], reference_name(files[i]), program, err);
  }
  return references_read::read;
}

}  // namespace sidtrack
