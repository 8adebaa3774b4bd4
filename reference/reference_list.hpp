// A list of reference files read and checked as sidtrack-schedule and
// sidtrack-serve take them, with the lines that refuse or warn about them.
#ifndef SIDTRACK_REFERENCE_REFERENCE_LIST_HPP
#define SIDTRACK_REFERENCE_REFERENCE_LIST_HPP

#include <span>
#include <string_view>

#include "reference/reference.hpp"
#include "reference/satellite.hpp"
#include "text/message.hpp"

namespace sidtrack {

// How a list of references was read: every one read and checked, the
// first one refused, or two of one satellite's name.
enum class references_read { read, refused, same_name };

// Reads the reference files (each relative to `folder_fd`; "-" is
// standard input) into `sats` (a place a file), in the order given, and
// checks them as a run of sidtrack-schedule does: the first one that
// cannot be read, is incomplete or holds a date, time or node that no
// crossing has refuses them all (one line on `err`, the files after it
// unread); then two of one satellite's name do (a line naming both
// files). Once all are taken, each maximum inclination out of its range is
// warned about. Every line on `err` begins with `program`'s name. Each
// file is opened as `how` says (a file not regular refused as "is a FIFO,
// not a regular file").
references_read read_references(std::span<const char* const> files, int folder_fd,
                                std::string_view program, output_sink& err,
                                std::span<satellite> sats, file_opening how = file_opening::any);

// A reference file as a line names it: "standard input" for "-", else its
// name, bare where that is safe.
message_piece reference_name(const char* file);

}  // namespace sidtrack

#endif  // SIDTRACK_REFERENCE_REFERENCE_LIST_HPP
