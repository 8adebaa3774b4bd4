// The references as sidtrack-serve holds them: the station every answer
// is computed from, its reading and reading again, and the watches on the
// folders that lead to its files.
#ifndef SIDTRACK_SERVE_STATION_HPP
#define SIDTRACK_SERVE_STATION_HPP

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "engine/pointing.hpp"
#include "reference/satellite.hpp"
#include "reference/station.hpp"
#include "text/text.hpp"

namespace sidtrack {

struct served_reference {
  std::string file;     // as given on the command line
  satellite sat;        // the last one accepted
  std::string refused;  // why the last reading was refused (the old one kept), or empty
};

// What every answer is computed from. A request takes one whole and keeps
// it to its end; a reload makes a new one, so none is changed while read.
struct station {
  std::vector<served_reference> references;  // at least one, in the order given
  // The ground station of --station, read once at the start, that places
  // every satellite served; or none.
  std::shared_ptr<const ground_station> ground;
  std::string ground_file;  // its file, as given
};

// Reads --station's file; false after the line on `err` that refuses it.
bool load_ground_station(const std::string& file, int folder_fd, ground_station& loaded,
                         output_sink& err);
// Where the station points at a satellite at an instant in the range: its
// slot in the ground station, which places every satellite served.
pointing pointing_of(const station& st, const satellite& sat, system_seconds at);

// The station's satellites in its order, as the schedule's writers take
// them.
std::vector<satellite> satellites_of(const station& st);

// A satellite's name as every client reads it: its bytes, each byte that
// begins no UTF-8 sequence as U+FFFD, as the JSON writes it. The metrics
// label a satellite so, and `satellite=` takes it.
std::string name_as_shown(std::string_view bytes);

// Reads every file into a station as sidtrack-schedule reads its
// references, but each opened without waiting and taken only when it is a
// regular file (file_opening::regular_only): false after the line on
// `err` that refuses the first one refused (unreadable, not a regular
// file, incomplete, a field no crossing has) or two files of one
// satellite's name, or of two names that read the same (name_as_shown).
// Warnings go to `err` too.
bool load_station(const std::vector<std::string>& files, int folder_fd, station& loaded,
                  output_sink& err);
// Reads the station's files again into `next`: each one refused now keeps
// its satellite from `old` (as does one whose satellite the ground station
// does not place), with the reason in `refused` and a line on `err`. Returns whether anything
// changed (a satellite or a reason).
bool reload_station(const station& old, int folder_fd, station& next, output_sink& err);

// The folders that lead to the references, watched (inotify) for a change
// of a name the server reads: a reference written and closed, renamed into
// place (as editors and tools save), linked, removed, its mode changed; a
// folder on the way replaced, moved or removed, seen in the folder above
// it. The watches are made anew at every reading, before the files are
// read, so that a folder put in the place of one watched before is
// watched, and no change falls between a reading and the watches.
class reference_watch {
 public:
  reference_watch() = default;
  ~reference_watch();
  reference_watch(const reference_watch&) = delete;
  reference_watch& operator=(const reference_watch&) = delete;
  // The descriptor to wait on, or -1 without inotify (SIGHUP reads again).
  int fd() const { return fd_; }
  // Watches made anew for the station's files.
  void watch(const station& st);
  // Reads every event waiting: whether one asks for a reading.
  bool changed();

 private:
  struct watched_folder {
    int wd = -1;
    std::vector<std::string> names;  // the names in it that lead to a reference
  };
  int fd_ = -1;
  std::vector<watched_folder> folders_;
};

}  // namespace sidtrack

#endif  // SIDTRACK_SERVE_STATION_HPP
