// The references of the server, read by sidtrack-schedule's reading of its
// references: at the start all of them at once, as a run of
// sidtrack-schedule reads them; again one file at a time, so that a file
// refused now keeps the satellite read before. Each is opened without
// waiting and read only when it is a regular file: the loop that reads
// them again also takes the signals, and a FIFO or a device put in a
// reference's place must not hold it. The folders that lead to them are
// watched anew at every reading.
#include <cerrno>
#include <cstring>
#include <string>

#include <limits.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "local_time/local_time.hpp"
#include "reference/reference_list.hpp"
#include "serve/serve.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view PROGRAM = "sidtrack-serve";

// One file read and checked, its lines (a refusal, or a warning) on `err`,
// each as sidtrack-schedule words it: false with `why` the refusal, the
// file's name before it.
bool read_one(const std::string& file, int folder_fd, satellite& sat, output_sink& err,
              std::string& why) {
  const reference_reading read =
      read_reference(folder_fd, file.c_str(), file_opening::regular_only);
  const reference_words words = read.read() ? inclination_warning_words(read.sat) : read.refusal;
  if (words.size != 0) {
    memory_output line;
    put_quoted_if_needed(line.sink(), file);
    put(line.sink(), ": ");
    put(line.sink(), words.view());
    std::string text;
    if (!line.take(text)) text = file + ": cannot be read";
    put(err, PROGRAM);
    put(err, ": ");
    put(err, text);
    put(err, "\n");
    if (!read.read()) why = text;
  }
  if (read.read()) sat = read.sat;
  return read.read();
}

// The earlier reference whose name a client reads as the same as `name`,
// or nullptr.
const served_reference* holder_of(const std::vector<served_reference>& before,
                                  std::string_view name) {
  const std::string shown = name_as_shown(name);
  for (const served_reference& r : before) {
    if (name_as_shown(r.sat.name()) == shown) return &r;
  }
  return nullptr;
}

// Why a satellite cannot be served with the ground station: it places
// none of that name. Empty when it does, or there is no ground station.
std::string unplaced(const station& st, const std::string& file, const satellite& sat) {
  if (st.ground == nullptr || st.ground->slot_of(sat.name()) != nullptr) return {};
  memory_output words;
  put_quoted_if_needed(words.sink(), st.ground_file);
  put(words.sink(), " places no satellite ");
  put_quoted(words.sink(), sat.name());
  put(words.sink(), " (of ");
  put_quoted_if_needed(words.sink(), file);
  put(words.sink(), "); add a line 'satellite NAME LONGITUDE' with its slot");
  std::string text;
  if (!words.take(text)) text = "a satellite the station does not place";
  return text;
}

}  // namespace

bool load_ground_station(const std::string& file, int folder_fd, ground_station& loaded,
                         output_sink& err) {
  static char room[MOST_STATION_FILE_BYTES + 1];
  station_problem problem;
  if (read_station(folder_fd, file.c_str(), room, loaded, problem)) return true;
  put(err, "sidtrack-serve: ");
  put_station_refusal(err, file, problem);
  put(err, "\n");
  return false;
}

pointing pointing_of(const station& st, const satellite& sat, system_seconds at) {
  const satellite_slot* slot = st.ground->slot_of(sat.name());
  return pointing_at(frame_of(st.ground->site), sat, slot->longitude, at);
}

std::string name_as_shown(std::string_view bytes) {
  std::string shown;
  shown.reserve(bytes.size());
  for_each_code_point(bytes, [&](std::string_view piece, int32_t code_point) {
    shown += code_point < 0 ? std::string_view("\xef\xbf\xbd") : piece;
  });
  return shown;
}

std::vector<satellite> satellites_of(const station& st) {
  std::vector<satellite> sats;
  sats.reserve(st.references.size());
  for (const served_reference& r : st.references) sats.push_back(r.sat);
  return sats;
}

bool load_station(const std::vector<std::string>& files, int folder_fd, station& loaded,
                  output_sink& err) {
  loaded.references.clear();
  std::vector<const char*> names;
  names.reserve(files.size());
  for (const std::string& file : files) names.push_back(file.c_str());
  std::vector<satellite> sats(files.size());
  if (read_references(names, folder_fd, PROGRAM, err, sats, file_opening::regular_only) !=
      references_read::read) {
    return false;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (const served_reference* other = holder_of(loaded.references, sats[i].name())) {
      put(err, "sidtrack-serve: ");
      put_quoted_if_needed(err, other->file);
      put(err, " and ");
      put_quoted_if_needed(err, files[i]);
      put(err, " hold satellites whose names read the same, ");
      put_quoted(err, name_as_shown(sats[i].name()));
      put(err, ", once bytes that are not UTF-8 read as U+FFFD; give each satellite once\n");
      return false;
    }
    if (const std::string why = unplaced(loaded, files[i], sats[i]); !why.empty()) {
      put(err, "sidtrack-serve: ");
      put(err, why);
      put(err, "\n");
      return false;
    }
    loaded.references.push_back({files[i], sats[i], {}});
  }
  return true;
}

bool reload_station(const station& old, int folder_fd, station& next, output_sink& err) {
  next.references.clear();
  next.ground = old.ground;
  next.ground_file = old.ground_file;
  bool changed = false;
  for (const served_reference& before : old.references) {
    served_reference now{before.file, {}, {}};
    std::string why;
    if (read_one(before.file, folder_fd, now.sat, err, why)) {
      if (const served_reference* other = holder_of(next.references, now.sat.name())) {
        why = before.file + ": holds the satellite of " + other->file;
      } else {
        why = unplaced(next, before.file, now.sat);
      }
    }
    if (!why.empty()) {
      now.sat = before.sat;
      now.refused = why;
      put(err, "sidtrack-serve: ");
      put_quoted_if_needed(err, before.file);
      put(err, ": refused; still serving the reference read before\n");
    }
    changed = changed || now.refused != before.refused ||
              std::string_view(now.sat.record.stored_sat_name_str) != before.sat.name() ||
              now.sat.crossing_system_time != before.sat.crossing_system_time ||
              now.sat.record.max_inclin != before.sat.record.max_inclin ||
              now.sat.record.up_or_down != before.sat.record.up_or_down;
    next.references.push_back(std::move(now));
  }
  return changed;
}

// ---------------------------------------------------------------------------
// The watches.

namespace {

// A name in a folder changed: written and closed, renamed in or out,
// made, removed, its mode or links changed. The folder itself moved or
// removed. IN_ONLYDIR: a path that is no longer a folder is not watched.
constexpr uint32_t WATCHED_EVENTS = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE |
                                    IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                    IN_ONLYDIR;
// What a watch is told of itself: its folder gone or moved, the watch
// removed (IN_IGNORED), its file system unmounted, events lost.
constexpr uint32_t ABOUT_THE_FOLDER =
    IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT | IN_Q_OVERFLOW;

}  // namespace

reference_watch::~reference_watch() {
  if (fd_ >= 0) ::close(fd_);
}

void reference_watch::watch(const station& st) {
  // A new descriptor rather than the watches changed one by one: the
  // events of the old ones are dropped with it, and the files are read
  // after the new ones are made, so that no change falls between.
  if (fd_ >= 0) ::close(fd_);
  folders_.clear();
  fd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd_ < 0) return;
  const auto add = [&](const std::string& folder, std::string_view name) {
    const int wd = ::inotify_add_watch(fd_, folder.c_str(), WATCHED_EVENTS);
    if (wd < 0) return;  // not there now: the folder above tells when it comes
    for (watched_folder& w : folders_) {
      if (w.wd == wd) {
        w.names.emplace_back(name);
        return;
      }
    }
    folders_.push_back({wd, {std::string(name)}});
  };
  for (const served_reference& r : st.references) {
    // Every folder from the start of the path to the file's own, each for
    // the name of the next step: a folder on the way replaced is seen in
    // the one above it. A relative path starts at the working folder,
    // which stays the one the process holds whatever is renamed.
    const std::string& path = r.file;
    std::string folder = path.starts_with('/') ? "/" : ".";
    std::size_t at = 0;
    while (at < path.size()) {
      const std::size_t slash = path.find('/', at);
      const std::size_t end = slash == std::string::npos ? path.size() : slash;
      if (end > at) {
        const std::string_view step = std::string_view(path).substr(at, end - at);
        add(folder, step);
        if (folder == ".") {
          folder = step;
        } else {
          if (!folder.ends_with('/')) folder += '/';
          folder += step;
        }
      }
      at = end + 1;
    }
  }
}

bool reference_watch::changed() {
  if (fd_ < 0) return false;
  bool found = false;
  alignas(inotify_event) char events[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t n = ::read(fd_, events, sizeof events);
    if (n <= 0) break;
    const auto size = static_cast<std::size_t>(n);
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
      inotify_event e;
      std::memcpy(&e, events + at, sizeof e);
      const std::string_view name(
          events + at + sizeof(inotify_event),
          e.len > 0 ? ::strnlen(events + at + sizeof(inotify_event), e.len) : 0);
      if ((e.mask & ABOUT_THE_FOLDER) != 0) found = true;
      if (!name.empty()) {
        for (const watched_folder& w : folders_) {
          if (w.wd != e.wd) continue;
          for (const std::string& wanted : w.names) found = found || wanted == name;
        }
      }
      at += sizeof(inotify_event) + e.len;
    }
  }
  return found;
}

}  // namespace sidtrack
