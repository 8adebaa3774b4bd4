// The warnings of a run and what they quote.
#include <algorithm>
#include <charconv>
#include <cstring>

#include "console/console.hpp"
#include "console/prompts.hpp"
#include "text/text_safety.hpp"

namespace sidtrack {

// Joins the pieces into one line, copying their bytes, so the views need only live until the call
// returns. The failed flag is set before the room is checked and is not cleared here, so a failing
// warning that finds no room still fails the run.
void add_warning(run_report& report, std::initializer_list<std::string_view> pieces, bool fails) {
  report.failed = report.failed || fails;
  const auto append = [&](std::string_view text) {
    const std::size_t room = sizeof report.lines - report.size;
    if (text.size() > room) report.overflowed = true;
    const std::size_t n = std::min(text.size(), room);
    std::memcpy(report.lines + report.size, text.data(), n);
    report.size += n;
  };
  // A line is added whole or not at all, so that a full buffer never cuts one.
  std::size_t length = std::string_view("sidtrack: \n").size();
  // The fixed text counts too: pieces of 20 bytes in all need 31, as the prefix and the newline
  // take 11.
  for (std::string_view piece : pieces) length += piece.size();
  if (length > sizeof report.lines - report.size) {
    report.overflowed = true;
    return;
  }
  append("sidtrack: ");
  for (std::string_view piece : pieces) append(piece);
  append("\n");
}

// Trims only the end, so "DAY : " gives "DAY" while inner spaces and colons stay. The result is a
// view into the prompt and must not outlive its text.
std::string_view prompt_label(std::string_view prompt) {
  while (!prompt.empty() && (prompt.back() == ' ' || prompt.back() == ':')) prompt.remove_suffix(1);
  return prompt;
}

namespace {

// At most 40 bytes, each shown as itself or as '?', then "..." for more.
void append_printable(quoted_text& q, std::string_view bytes) {
  constexpr std::size_t LONGEST = 40;
  for_each_code_point(bytes.substr(0, std::min(bytes.size(), LONGEST)),
                      [&](std::string_view piece, int32_t code_point) {
                        q.append(is_control(code_point) ? std::string_view("?") : piece);
                      });
  // Judged by the bytes given, not by what was shown: 40 bytes get no dots, 41 do.
  if (bytes.size() > LONGEST) q.append("...");
}

}  // namespace

quoted_text printable(std::string_view bytes) {
  quoted_text q;
  append_printable(q, bytes);
  return q;
}

name_text quoted_name(std::string_view name) {
  name_text n;
  put_quoted_if_needed(n.text, name);
  return n;
}

// The dots of a shortened text come before the closing quote, inside the quotation.
quoted_text quote(std::string_view bytes) {
  quoted_text q;
  q.append('"');
  append_printable(q, bytes);
  q.append('"');
  return q;
}

void report_incomplete_record(run_report& report, std::string_view name, int fields,
                              bool start_file) {
  // A complete record adds no warning, so callers may pass any count without testing it first.
  if (fields >= CROSSING_FIELDS) return;
  if (fields <= 0) {
    add_warning(
        report,
        {name, ": no field of the record could be read; ",
         start_file ? "the results use a zero reference" : "the fields keep their earlier values"},
        true);
  } else {
    // The fields count from 0, so the last one read is fields - 1: after 3 fields, the name is
    // that of index 2. The branch above keeps that index from going negative.
    add_warning(report,
                {name, ": the record ends after the ", crossing_field_name(fields - 1), "; ",
                 start_file ? "the results use zeros for the other fields"
                            : "the other fields keep their earlier values"},
                true);
  }
}

// Consumes nothing, so the word stays for the next read. It is empty, shown as "", when nothing is
// buffered or white space comes first.
quoted_text pending_word(const input_source& in) {
  // Only what is buffered already: quoting must not wait for more input.
  const std::string_view buffered(reinterpret_cast<const char*>(in.buffer) + in.begin,
                                  in.end - in.begin);
  std::size_t n = 0;
  while (n < buffered.size() && !is_white_space(static_cast<unsigned char>(buffered[n]))) ++n;
  return quote(buffered.substr(0, n));
}

void report_no_value(console_io& io, std::string_view context, std::string_view prompt,
                     std::string_view used) {
  if (peek(io.in) == END_OF_INPUT) {
    add_warning(io.report,
                {context, prompt_label(prompt), ": the input ended; the results use ", used}, true);
  } else {
    // The temporary that pending_word returns lives until this whole statement ends, so its view
    // holds while add_warning copies it.
    add_warning(io.report,
                {context, prompt_label(prompt), ": ", pending_word(io.in).view(),
                 " is not a number; the results use ", used},
                true);
  }
}

}  // namespace sidtrack
