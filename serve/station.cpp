// The references of the server, read as sidtrack-schedule reads one, in a
// list: each file checked whole, and two files of one satellite's name
// refused.
#include <string>

#include "schedule/schedule.hpp"
#include "serve/serve.hpp"

namespace sidtrack {
namespace {

constexpr std::string_view SCHEDULE_PREFIX = "sidtrack-schedule: ";

// What the schedule's reader said of a file, each line with this
// program's name; `last` gets the last line without it (the reason a file
// is refused).
void pass_on(std::string_view said, output_sink& err, std::string* last) {
  while (!said.empty()) {
    const std::size_t end = said.find('\n');
    std::string_view line = said.substr(0, end);
    said = end == std::string_view::npos ? std::string_view{} : said.substr(end + 1);
    if (line.starts_with(SCHEDULE_PREFIX)) line.remove_prefix(SCHEDULE_PREFIX.size());
    put(err, "sidtrack-serve: ");
    put(err, line);
    put(err, "\n");
    if (last != nullptr) *last = line;
  }
}

// One file read and checked: false with `why` filled when refused.
bool read_one(const std::string& file, int folder_fd, satellite& sat, output_sink& err,
              std::string& why) {
  text_collector said;
  const bool ok = load_schedule_reference(file.c_str(), folder_fd, said.sink(), sat);
  std::string text;
  if (!said.take(text)) text = "sidtrack-schedule: " + file + ": cannot be read\n";
  pass_on(text, err, ok ? nullptr : &why);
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

bool load_station(const std::vector<std::string>& files, int folder_fd, station& loaded,
                  output_sink& err) {
  loaded.references.clear();
  bool ok = true;
  for (const std::string& file : files) {
    served_reference r{file, {}, {}};
    std::string why;
    if (!read_one(file, folder_fd, r.sat, err, why)) {
      ok = false;
      continue;
    }
    if (const served_reference* other = holder_of(loaded.references, r.sat.name())) {
      put(err, "sidtrack-serve: ");
      put_quoted_if_needed(err, other->file);
      put(err, " and ");
      put_quoted_if_needed(err, file);
      put(err, " both hold the satellite ");
      put_quoted(err, r.sat.name());
      put(err, "; give each satellite once\n");
      ok = false;
      continue;
    }
    loaded.references.push_back(std::move(r));
  }
  return ok;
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
