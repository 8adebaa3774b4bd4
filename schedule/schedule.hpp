// sidtrack-schedule: the track tables that begin over a span of time, with
// their start in GMT and local time, their system time, their length and
// the inclination at their start, as text for people or as CSV or JSON Lines
// for scripts.
//
// The figures come from engine/ (the two kinds of seconds, the rows of a
// span, an instant's report, the pacing); this front end reads the command
// line and TZ and lays them out. The run itself allocates nothing: rows
// stream through a fixed output buffer.
#ifndef SIDTRACK_SCHEDULE_SCHEDULE_HPP
#define SIDTRACK_SCHEDULE_SCHEDULE_HPP

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "engine/engine.hpp"
#include "live/live.hpp"
#include "reference/reference.hpp"
#include "text/fixed_text.hpp"
#include "timing/timing.hpp"

namespace sidtrack {

// ---------------------------------------------------------------------------
// TIME texts: "now", "@SECONDS" (Unix seconds), or YYYY-MM-DD, optionally
// with a time HH, HH:MM or HH:MM:SS[.FRACTION] after a T (or t or a blank),
// and optionally followed by Z (or z) or an offset +HH:MM, +HHMM or +HH (or
// with -); the hour alone only with one of these. Without Z or an offset the
// time is local, by the time zone of TZ.

enum class time_status {
  ok,
  malformed,     // not a TIME
  out_of_range,  // a TIME's shape, but a part out of its range (month 13, 24:00)
  nonexistent,   // a local time that the clocks skip
};

// The part that is out of its range, for out_of_range: the first one in
// the text's order.
struct time_fault {
  enum class part { month, day, hour, minute, second, offset_hour, offset_minute };
  part what = part::month;
  int value = 0;                // the part's number: [0, 99]
  std::string_view year_month;  // for a day: "YYYY-MM", a part of the text,
  int days = 0;                 // and the days of that month: [28, 31]
};

// The Unix seconds of a TIME; `now` stands for "now". A local time that
// exists twice (when the clocks go back) is the first of the two. `fault`
// names the part at fault when the status is out_of_range.
time_status parse_time(std::string_view text, unix_seconds now, unix_seconds& instant,
                       time_fault& fault);

// What is wrong with a TIME that parse_time refused (any status but ok),
// in the words every front end puts after the TIME it names: "not a TIME
// (now, @SECONDS, ...)", "month 13 is outside 1 to 12", "day 30 is outside
// 1 to 28, the days of 2026-02", "second 60 is outside 0 to 59 (system
// times count no leap second)", "that local time does not exist (the
// clocks skip it)". Digits, words and the forms only: safe in any output.
using time_fault_text = fixed_text<256>;
time_fault_text time_fault_words(time_status status, const time_fault& fault);

// Whether the C library took TZ, as the environment holds it, for the
// local times: false exactly where it fell back to GMT for a value it could
// not read (whole or in part). Unset (the system's zone) and empty (GMT, as
// asked) are known. Calls tzset().
bool time_zone_known();

// A decimal number of hours ("8", "0.5", ".25"), as whole seconds (rounded
// to the nearest, halves away from zero; at most 2^32, far beyond the valid
// range). False for anything else: a sign, an exponent, no digit.
bool parse_hours(std::string_view text, int64_t& seconds);

// The local time of an instant: its fields and the offset from GMT in force.
struct local_time {
  gmt_time fields;     // the local date and time, four-digit year
  int32_t offset = 0;  // seconds east of GMT
  bool asked = false;  // false beyond the C library's years: fields and offset 0
};
// As the C library's localtime_r gives it, by TZ as of the last tzset().
local_time local_time_asked(unix_seconds instant);
// The same, from a memory of the zone's offset over the stretch of instants
// around the last one asked about, for TZ as the environment holds it: for
// rows in order it asks the C library about once a day of them. Exactly
// what local_time_asked gives, for every zone of the system's database.
local_time local_time_at(unix_seconds instant);
// The offset in force at an instant, by the same memory, and whether the
// local time is the GMT time of the instant plus it (in every zone but one
// that counts leap seconds, and where the C library could give one).
bool plain_offset_at(unix_seconds instant, int32_t& offset);
// The same, and where the same holds until: every instant from `instant`
// up to `until` (not included) has the same offset and a plain local time,
// as plain_offset_at would say of each, for TZ as it is now. The stretch
// is the memory's (a day or less), or the instant alone where the memory
// holds none: rows in order ask once a stretch rather than once a row.
bool plain_offset_over(unix_seconds instant, int32_t& offset, int64_t& until);

// A local clock reading counted as if it were GMT: Unix seconds of the
// fields (proleptic Gregorian calendar).
int64_t local_reading(const gmt_time& fields);
// The instant at which the local clock shows `reading`; false for a reading
// that the clocks skip. Of two instants (the clocks went back) the first.
bool instant_of_local(int64_t reading, unix_seconds& instant);

// The fields of a clock reading counted as if it were GMT: the inverse of
// local_reading, for any reading (Hinnant's civil_from_days).
gmt_time fields_of_reading(int64_t reading);

// A short text in a fixed buffer: room for any time, offset or integer, and
// for any float with two decimals.
using short_text = fixed_text<48>;

// "YYYY-MM-DD<separator>HH:MM:SS".
short_text format_time(const gmt_time& time, char separator);
// An offset from GMT as "+HH:MM" or "-HH:MM" (":SS" behind, where it has
// seconds).
short_text format_offset(int32_t seconds);

// ---------------------------------------------------------------------------
// The options, checked as a whole.

// The formats, each an entry of the table in formats.hpp, at its place there.
enum class schedule_format { text, csv, json, svg, none, track };

// What a run prints: the span's rows at once; one instant (--at); the span's
// rows each as its table begins (--follow); a live view (--watch).
enum class schedule_mode { span, at, follow, watch };

// The station's pointing of a run (schedule/pointing_formats.hpp).
struct station_plan;

struct schedule_request {
  const char* reference = "sat.dat";  // the first reference, relative to the current folder
  // Every reference in the order given, `reference` the first; none given:
  // `reference` alone.
  const char* references[MOST_SATELLITES] = {};
  std::size_t reference_count = 0;
  std::span<const char* const> reference_files() const {
    return reference_count == 0 ? std::span<const char* const>(&reference, 1)
                                : std::span<const char* const>(references, reference_count);
  }
  schedule_mode mode = schedule_mode::span;
  system_seconds from;   // [0, 2147483647]; --at's instant
  system_seconds until;  // (from, 2147483648]
  schedule_format format = schedule_format::text;
  system_seconds now;  // the clock, for the picture's marker
  // --lead: a follow's rows this many seconds before their tables begin;
  // the view's highlight of a start this near. [0, MOST_LEAD_SECONDS].
  int32_t lead = 0;
  const char* exec = nullptr;     // --exec: the command run at each row, or none
  const char* append = nullptr;   // --append: the log the rows go to, or none
  bool fsync = false;             // --fsync: the log synced after each row
  bool bell = true;               // the view's bell as a start comes near
  bool at_now = false;            // --at now: the clock's reading is the instant
  const char* station = nullptr;  // --station: the station file, or none
  // --step: the seconds between the lines of a program track and between
  // the positions sent to a rotator, [1, MOST_STEP_SECONDS].
  int32_t step = 60;
  const char* rotator = nullptr;  // --rotator: HOST:PORT of a rotctld, or none
  double min_elevation = 0.0;     // --min-elevation: the lowest position sent to it
  // The station's pointing, once run_schedule has read the station file.
  station_plan* pointing = nullptr;
  // The kernel clock's state for --at now, as the program's main asks it
  // (read_kernel_clock in live/live.hpp); a follow and a view ask their
  // system.
  kernel_clock clock;
};

// The view's lead when none is given.
inline constexpr int32_t WATCH_DEFAULT_LEAD = 60;
// The longest --step: a track table's length.
inline constexpr int32_t MOST_STEP_SECONDS = 1795;

// Reads the command line into `request`. Returns -1 when the run should go
// on, or the exit status: 0 after --help or --version (printed to `out`), 2
// after a usage error (one line on `err`, then a hint to --help). `now` is
// the clock's Unix seconds, for "now" and the default span.
int parse_schedule_options(int argc, char** argv, unix_seconds now, schedule_request& request,
                           output_sink& out, output_sink& err);

// ---------------------------------------------------------------------------
// The run.

// The reference crossing for people: its node and its instant in GMT where
// its system time counts one, otherwise its fields as the record holds them.
// Digits, blanks and words only: safe in any format.
void put_crossing(output_sink& out, const schedule_heading& heading);
// A count with its thousands apart: "12,336", "-400".
short_text grouped_count(int64_t count);
// The reference's age for people, at an instant or at a span's two ends:
// "12,336 days, the model's amplitude 32.92" ("1 day"); where the ends differ,
// "12,335 to 12,336 days" and "32.92 to 32.93" (each end's own).
void put_reference_age(output_sink& out, const reference_age& first, const reference_age& last);

// The heading and a row of a format of rows (text, CSV, JSON: not the
// picture). `first` marks the row in force at the span's start.
void write_schedule_heading(output_sink& out, schedule_format format,
                            const schedule_heading& heading);
void write_schedule_row(output_sink& out, schedule_format format, const schedule_row& row,
                        bool first);

// The whole span as one SVG 1.1 picture: the inclination curve (sampled a
// minute or a column apart, whichever is finer, by the same tracking call
// as the rows; for long spans the least and greatest value of each column),
// the track tables as alternating bands (one shaded area where they would
// be narrower than two pixels), a local time axis, an inclination axis with
// a zero line, the span's start and, where it lies in the span, `now`
// (system seconds). Its size is bounded whatever the span.
void write_schedule_svg(output_sink& out, const schedule_heading& heading, system_seconds now);

// Streams the request's rows for the satellites (at least one, in the order
// given) to `out`, in its format, or draws its picture; a failed write ends
// the rows (out.error tells).
void write_schedule(output_sink& out, const schedule_request& request,
                    std::span<const satellite> sats);
// The same with the station's pointing (request.pointing): a program track,
// or the rows with each satellite's azimuth, elevation and range.
void write_pointing_schedule(output_sink& out, const schedule_request& request,
                             const schedule_heading& heading);

// Where a follow's output begins: with its heading, or after one already
// written (a log continued); its rows from `from`, the first of them marked
// as the one in force at the span's start or not; of the first table, the
// records from the satellite `satellite` on (those before it are in the
// log already).
struct follow_start {
  bool heading = true;
  system_seconds from;
  bool first = true;
  std::size_t satellite = 0;
};

// --follow: the span's rows as write_schedule gives them, each flushed as
// its table begins, on the real-time clock, in writes of whole rows of at
// most PIPE_BUF bytes. SIGINT, SIGTERM and SIGHUP end the process by that
// signal at once, also while a write waits for a reader, but never inside
// a write to a file or in the middle of one to a pipe. Returns 0, or 1 when
// the clock cannot be followed (a line on `err`).
int follow_schedule(output_sink& out, output_sink& err, const schedule_request& request,
                    std::span<const satellite> sats, const follow_start& start);

// --watch: the live view of the satellites on the terminal of `out` until q
// or a signal ends it. Returns 0, or 1 when the terminal cannot be driven
// (a line on `err`). The request's lead highlights a start that comes near,
// and rings the bell unless --no-bell; a clock that the kernel does not
// trust is said once on `err` before the view takes the terminal.
int watch_schedule(output_sink& out, output_sink& err, const schedule_request& request,
                   std::span<const satellite> sats);

// The words of the doubt about a reference at `at`, where it deserves one
// (reference_is_doubtful: more than a year from it, or an amplitude past
// 10 degrees), as sidtrack-schedule warns of it but without its name and
// the line's end: "TESTSAT1's reference is 12,345 days old at 2026-12-24;
// the model has grown its amplitude to 32.9°". False, and nothing written,
// where it deserves none.
bool put_reference_doubt(output_sink& out, const satellite& sat, system_seconds at);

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

// Loads the references and writes the schedule to `out`. Returns the exit
// status: 0, or 2 for a reference that cannot be read, is incomplete or
// holds a date, time or node that no crossing has, and for two references
// of one satellite's name (a line on `err`); every reference is checked
// before anything is written to `out`. A failed write to `out` is left to
// the caller, which flushes it.
int run_schedule(const schedule_request& request, int folder_fd, output_sink& out,
                 output_sink& err);

// The program: TZ checked (a warning for one that names no zone), the
// options, then the run, on the process's standard streams in the current
// folder. Returns the exit status: 0, also when the reader went away (a
// closed pipe, with SIGPIPE ignored; at its default SIGPIPE ends the
// process first), 1 when standard output could not be written (a line on
// standard error), 2 for a usage error or a reference refused.
int schedule_main(int argc, char** argv);

}  // namespace sidtrack

#endif  // SIDTRACK_SCHEDULE_SCHEDULE_HPP
