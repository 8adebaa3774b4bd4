// The references of the server, read by sidtrack-schedule's reading of its
// references: at the start all of them at once, as a run of
// sidtrack-schedule reads them; again one file at a time, so that a file
// refused now keeps the satellite read before.
#include <string>

#include "schedule/schedule.hpp"
#include "serve/serve.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view PROGRAM = "sidtrack-serve";

// One file read and checked, its lines (a refusal, or a warning) on `err`:
// false with `why` the refusal's line without the program's name.
bool read_one(const std::string& file, int folder_fd, satellite& sat, output_sink& err,
              std::string& why) {
  const char* const files[] = {file.c_str()};
  text_collector said;
  const bool ok =
      read_references(files, folder_fd, PROGRAM, said.sink(), {&sat, 1}) == references_read::read;
  std::string text;
  if (!said.take(text)) text = std::string(PROGRAM) + ": " + file + ": cannot be read\n";
  put(err, text);
  if (!ok) {
    // The one line of a refusal.
    std::string_view line = text;
    if (line.ends_with('\n')) line.remove_suffix(1);
    if (line.starts_with(PROGRAM) && line.substr(PROGRAM.size()).starts_with(": ")) {
      line.remove_prefix(PROGRAM.size() + 2);
    }
    why = line;
  }
  return ok;
}

// The file of an earlier reference that holds `name`, or nullptr.
const served_reference* holder_of(const std::vector<served_reference>& before,
                                  std::string_view name) {
  for (const served_reference& r : before) {
    if (r.sat.name() == name) return &r;
  }
  return nullptr;
}

}  // namespace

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
  if (read_references(names, folder_fd, PROGRAM, err, sats) != references_read::read) {
    return false;
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    loaded.references.push_back({files[i], sats[i], {}});
  }
  return true;
}

bool reload_station(const station& old, int folder_fd, station& next, output_sink& err) {
  next.references.clear();
  bool changed = false;
  for (const served_reference& before : old.references) {
    served_reference now{before.file, {}, {}};
    std::string why;
    if (read_one(before.file, folder_fd, now.sat, err, why)) {
      if (const served_reference* other = holder_of(next.references, now.sat.name())) {
        why = before.file + ": holds the satellite of " + other->file;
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

}  // namespace sidtrack
