// The answers: each path, the parameters it takes, and the figures it
// writes; GET and HEAD only. Nothing a request says reaches a file name or
// a command: the paths are a fixed table, and the parameters are TIMEs,
// a format's name and a satellite's name matched against the station.
#include <algorithm>

#include "engine/satellite_room.hpp"
#include "formats/formats.hpp"
#include "formats/span.hpp"
#include "local_time/local_time.hpp"
#include "serve/serve.hpp"
#include "text/fixed_text.hpp"

namespace sidtrack {
namespace {

http_answer refused(int status, std::string_view why) {
  http_answer a;
  a.status = status;
  a.body.assign(why);
  a.body += '\n';
  return a;
}

http_answer bad_request(std::string_view why) { return refused(400, why); }

// What left the range, in the words every program says it in.
std::string outside_range(std::string_view what) {
  return std::string(what) + " " + std::string(OUTSIDE_RANGE_WORDS);
}

// Why a TIME parameter is refused, or empty when it is taken.
std::string time_parameter(std::string_view name, const std::string& text, unix_seconds now,
                           unix_seconds& instant) {
  time_fault fault;
  const time_status status = parse_time(text, now, instant, fault);
  if (status == time_status::ok) return {};
  return "invalid " + std::string(name) + " " + shown_value(text) + ": " +
         std::string(time_fault_words(status, fault).view());
}

// The query's parameters, checked against what a path takes.
class parameters {
 public:
  parameters(std::string_view query, std::vector<std::string_view> known)
      : query_(query), known_(std::move(known)) {}

  // Why the query is refused as a whole (an unknown name, a bad escape).
  std::string fault() const {
    std::string name;
    if (unknown_parameter(query_, known_, name)) {
      std::string list;
      for (const std::string_view k : known_) list += (list.empty() ? "" : ", ") + std::string(k);
      return "unknown parameter " + shown_value(name) +
             (known_.empty() ? "; this path takes none" : "; this path takes " + list);
    }
    std::string value;
    for (const std::string_view k : known_) {
      const query_status s = query_value(query_, k, value);
      if (s == query_status::malformed)
        return "malformed query: a '%' not followed by two hex digits";
      if (s == query_status::repeated) return "parameter " + std::string(k) + " is given twice";
    }
    if (known_.empty() && !query_.empty()) {
      // Pairs that are all empty ("?&&") are no parameters.
      if (!percent_decode(query_, value))
        return "malformed query: a '%' not followed by two hex digits";
    }
    return {};
  }
  bool get(std::string_view name, std::string& value) const {
    return query_value(query_, name, value) == query_status::ok;
  }

 private:
  std::string_view query_;
  std::vector<std::string_view> known_;
};

// The satellites an answer draws: every one in the station's order, as
// sidtrack-schedule gives them for the same references, or the one that
// `satellite=NAME` names, as for its reference alone: NAME as the JSON and
// the metrics give it (name_as_shown), or its bytes. Empty after `why`.
std::vector<satellite> chosen_satellites(const parameters& p, const station& st, std::string& why) {
  std::string name;
  if (!p.get("satellite", name)) return satellites_of(st);
  for (const served_reference& r : st.references) {
    if (r.sat.name() == name || name_as_shown(r.sat.name()) == name) return {r.sat};
  }
  why = "no satellite " + shown_value(name) + " is served";
  return {};
}

// The span of `from` and `until` (defaults: `from`'s default and a day
// after it), checked: inside the range, not empty, at most 31 days.
std::string span_parameters(const parameters& p, unix_seconds now, unix_seconds default_from,
                            system_seconds& from, system_seconds& until) {
  std::string text;
  unix_seconds start = default_from;
  if (p.get("from", text)) {
    if (std::string why = time_parameter("from", text, now, start); !why.empty()) return why;
  }
  unix_seconds end{start.count + 86400};
  const bool end_given = p.get("until", text);
  if (end_given) {
    if (std::string why = time_parameter("until", text, now, end); !why.empty()) return why;
  }
  from = to_system_seconds(start);
  until = to_system_seconds(end);
  if (!end_given) until = std::min(until, END_OF_VALID_RANGE);
  const span_check span = check_span(from, until);
  if (span.starts_outside) return outside_range("from");
  if (span.ends_outside) return outside_range("until");
  if (span.empty || span.reversed) return "the span is empty: until must be later than from";
  if (until.count - from.count > LONGEST_SPAN_SECONDS) {
    return "the span is longer than 31 days; ask for at most 31 days at a time";
  }
  return {};
}

// The last local midnight at or before `now` (the picture's default
// start): its day's picture. A midnight that the clocks skip gives the
// day's first instant a clock shows, counted back from `now`.
unix_seconds local_midnight(unix_seconds now) {
  const local_time local = local_time_at(now);
  const int64_t since =
      int64_t{local.fields.hour} * 3600 + int64_t{local.fields.minute} * 60 + local.fields.second;
  unix_seconds midnight;
  if (instant_of_local(local_reading(local.fields) - since, midnight) && midnight <= now) {
    return midnight;
  }
  return {now.count - since};
}

http_answer written(int status, std::string_view type, const auto& write) {
  http_answer a;
  a.status = status;
  a.type = type;
  memory_output text;
  write(text.sink());
  if (!text.take(a.body)) return refused(500, "the answer could not be written");
  return a;
}

http_answer page_file(std::string_view type, std::string_view body) {
  http_answer a;
  a.type = type;
  a.live = false;
  a.body.assign(body);
  return a;
}

constexpr std::string_view JSON = "application/json";

// The rows of several satellites as write_span writes them, its
// heading and then table after table, a piece of some tables at a time:
// what an answer holds of the span is one piece, whatever its length.
class schedule_stream final : public answer_stream {
 public:
  schedule_stream(const span_request& request, std::vector<satellite> sats)
      : sats_(std::move(sats)),
        heading_{.sat = sats_[0],
                 .from = request.from,
                 .until = request.until,
                 .all = sats_,
                 .names = record_names_of(format_of(request.format), sats_, names_)},
        format_(format_of(request.format)),
        pacing_(request.from, request.until) {}

  stream_step next(std::string& piece) override {
    memory_output text;
    output_sink& out = text.sink();
    if (!begun_) {
      begun_ = true;
      format_.heading(out, heading_);
    }
    track_table table;
    // Some 64 KiB a piece, in whole tables.
    while (text.size() < 65536 && pacing_.take_due(LAST_VALID_SYSTEM_TIME, table)) {
      put_table_records(format_, heading_, rows_of(heading_, table, inclinations_), first_,
                        [&](const auto& make) { make(out); });
      first_ = false;
    }
    if (!text.take(piece)) return stream_step::failed;
    return piece.empty() ? stream_step::end : stream_step::piece;
  }

 private:
  const std::vector<satellite> sats_;
  satellite_room<record_name> names_;  // the heading's, made once
  const schedule_heading heading_;
  const format_entry& format_;
  follow_pacing pacing_;
  bool begun_ = false;
  bool first_ = true;
  float inclinations_[MOST_SATELLITES];
};

http_answer api_at(const parameters& p, const station& st, unix_seconds now,
                   const kernel_clock& clock, bool at_now) {
  unix_seconds at = now;
  if (!at_now) {
    std::string text;
    if (!p.get("t", text)) return bad_request("t is missing: /api/at?t=TIME");
    if (std::string why = time_parameter("t", text, now, at); !why.empty()) {
      return bad_request(why);
    }
    if (!in_valid_range(at)) return bad_request(outside_range("t"));
  }
  return written(200, JSON, [&](output_sink& out) { write_now_json(out, st, at, clock); });
}

http_answer api_schedule(const parameters& p, const station& st, unix_seconds now) {
  std::string why;
  const std::vector<satellite> sats = chosen_satellites(p, st, why);
  if (sats.empty()) return bad_request(why);
  span_request request;
  std::string format = "json";
  p.get("format", format);
  if (format == "csv") {
    request.format = schedule_format::csv;
  } else if (format == "json") {
    request.format = schedule_format::json;
  } else {
    return bad_request("invalid format " + shown_value(format) + ": use csv or json");
  }
  why = span_parameters(p, now, now, request.from, request.until);
  if (!why.empty()) return bad_request(why);
  request.now = to_system_seconds(now);
  const std::string_view type = request.format == schedule_format::csv
                                    ? "text/csv; charset=utf-8; header=present"
                                    : "application/jsonl";
  // About the span's tables: one every SECS_PER_TRACK_TABLE seconds (and
  // the short table 48 once a sidereal day), its first and last cut.
  const int64_t tables = (request.until.count - request.from.count) / SECS_PER_TRACK_TABLE + 2;
  if (sats.size() > 1 && tables * static_cast<int64_t>(sats.size()) > MOST_RECORDS_LAID_OUT) {
    http_answer a;
    a.type = type;
    a.stream = std::make_shared<schedule_stream>(request, sats);
    return a;
  }
  return written(200, type, [&](output_sink& out) { write_span(out, request, sats); });
}

http_answer picture(const parameters& p, const station& st, unix_seconds now) {
  std::string why;
  const std::vector<satellite> sats = chosen_satellites(p, st, why);
  if (sats.empty()) return bad_request(why);
  system_seconds from;
  system_seconds until;
  why = span_parameters(p, now, local_midnight(now), from, until);
  if (!why.empty()) return bad_request(why);
  const schedule_heading heading{sats.front(), from, until, sats};
  return written(200, "image/svg+xml", [&](output_sink& out) {
    write_schedule_svg(out, heading, to_system_seconds(now));
  });
}

}  // namespace

std::string whole_body(http_answer& a) {
  std::string whole = a.body;
  std::string piece;
  while (a.stream != nullptr && a.stream->next(piece) == stream_step::piece) whole += piece;
  return whole;
}

http_answer answer(const http_request& request, const station& st, unix_seconds now,
                   const kernel_clock& clock) {
  if (request.method != "GET" && request.method != "HEAD") {
    http_answer a = refused(405, "only GET and HEAD are served");
    a.allow = true;
    return a;
  }
  // A target is printable ASCII: a control byte (a NUL that would cut it,
  // a line's end that would split it) or a blank is no part of one.
  const std::string_view target_parts[] = {request.path, request.query};
  for (const std::string_view part : target_parts) {
    for (std::size_t i = 0; i < part.size(); ++i) {
      const auto c = static_cast<unsigned char>(part[i]);
      if (c <= 0x20 || c == 0x7f) {
        return bad_request("the target holds the byte " + shown_value(part.substr(i, 1)) +
                           "; a target is printable, its other bytes %-escaped");
      }
    }
  }
  struct route {
    std::string_view path;
    std::vector<std::string_view> takes;
  };
  static const route ROUTES[] = {
      {"/", {}},
      {"/page.css", {}},
      {"/page.js", {}},
      {"/api/now", {}},
      {"/api/at", {"t"}},
      {"/api/schedule", {"from", "until", "format", "satellite"}},
      {"/picture.svg", {"from", "until", "satellite"}},
      {"/metrics", {}},
  };
  const route* found = nullptr;
  for (const route& r : ROUTES) {
    if (r.path == request.path) found = &r;
  }
  if (found == nullptr) return refused(404, "no such page");
  const parameters p(request.query, found->takes);
  if (std::string why = p.fault(); !why.empty()) return bad_request(why);
  if (st.references.empty()) return refused(500, "no reference is served");

  const std::string_view path = found->path;
  if (path == "/") return page_file("text/html; charset=utf-8", page_html());
  if (path == "/page.css") return page_file("text/css; charset=utf-8", page_css());
  if (path == "/page.js") return page_file("text/javascript; charset=utf-8", page_script());
  if (path == "/api/now") return api_at(p, st, now, clock, true);
  if (path == "/api/at") return api_at(p, st, now, clock, false);
  if (path == "/api/schedule") return api_schedule(p, st, now);
  if (path == "/picture.svg") return picture(p, st, now);
  return written(200, "text/plain; version=0.0.4; charset=utf-8",
                 [&](output_sink& out) { write_metrics(out, st, now, clock); });
}

}  // namespace sidtrack
