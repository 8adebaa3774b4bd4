// The request's target split into its path and query, and the query's
// pairs decoded as browsers encode a form.
#include "serve/serve.hpp"

namespace sidtrack {
namespace {

// Splits a request target at its question mark and reads the query's pairs, without ever building
// a table of them. for_each_pair cuts the query into pairs that are still encoded, and its callers
// decode them with percent_decode, which relies on hex_value for the escapes. Cutting comes before
// decoding, so an escaped & or = stays part of a name or value. query_value looks up one name and
// unknown_parameter looks for a name outside a list; each scans the query afresh and can stop the
// scan early.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Negative because 0 is a digit's real value; percent_decode tests for it before it combines two
  // digits.
  return -1;
}

// Calls `each(name, value)` for every pair of the query, both still
// encoded; an empty pair (a&&b, a trailing &) is passed over. Stops early
// when `each` returns false.
template <typename Each>
void for_each_pair(std::string_view query, const Each& each) {
  // Each round takes one pair off the front, so "a=1&&b" gives a with 1, then an empty pair that
  // is skipped, then b with an empty value.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    // After the last pair there is no & left, and the query must become empty here or the loop
    // would not end.
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    if (pair.empty()) continue;
    const std::size_t eq = pair.find('=');
    // Only the first = divides, so "t=a=b" has the value "a=b". Without any = the whole pair is
    // the name, since substr takes npos as "to the end".
    const std::string_view name = pair.substr(0, eq);
    const std::string_view value =
        eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
    if (!each(name, value)) return;
  }
}

}  // namespace

http_request request_of(std::string_view method, std::string_view target) {
  http_request r;
  r.method = method;
  const std::size_t mark = target.find('?');
  // Without a question mark substr(0, npos) keeps the whole target as the path. Only the first
  // mark divides: "/api/at?t=a?b" gives the query "t=a?b".
  r.path = target.substr(0, mark);
  if (mark != std::string_view::npos) r.query = target.substr(mark + 1);
  return r;
}

bool percent_decode(std::string_view text, std::string& decoded) {
  decoded.clear();
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      decoded += ' ';
    } else if (c != '%') {
      decoded += c;
    } else {
      // An escape needs three characters counted from the % itself. Near the end, "%4" leaves two
      // and is refused before text[i + 2] could read past the view. On any refusal `decoded` keeps
      // what was decoded so far.
      if (text.size() - i < 3) return false;
      const int high = hex_value(text[i + 1]);
      const int low = hex_value(text[i + 2]);
      if (high < 0 || low < 0) return false;
      // "%41" gives 4 * 16 + 1 = 65, the letter A. The result is not scanned again, so "%2B" stays
      // a plus sign and does not become a blank.
      decoded += static_cast<char>(high * 16 + low);
      // Passes the two digits; the loop's own step passes the %.
      i += 2;
    }
  }
  return true;
}

// `value` is written only when a pair matches, so a caller may preset a default: api_schedule sets
// "json" and keeps it when no format is given. After repeated it holds the first value, so the
// status must be looked at before the value is used.
query_status query_value(std::string_view query, std::string_view name, std::string& value) {
  query_status status = query_status::absent;
  std::string decoded_name;
  std::string decoded_value;
  for_each_pair(query, [&](std::string_view n, std::string_view v) {
    // Every pair reached is decoded, not just the one asked for, so a bad escape in another
    // parameter also gives malformed, even after a match had set ok.
    if (!percent_decode(n, decoded_name) || !percent_decode(v, decoded_value)) {
      status = query_status::malformed;
      return false;
    }
    // The decoded name is compared, so "%74=5" counts as t.
    if (decoded_name != name) return true;
    // A second match ends the scan, and pairs behind it are no longer looked at.
    if (status == query_status::ok) {
      status = query_status::repeated;
      return false;
    }
    value = decoded_value;
    status = query_status::ok;
    return true;
  });
  return status;
}

bool unknown_parameter(std::string_view query, const std::vector<std::string_view>& known,
                       std::string& name) {
  bool found = false;
  std::string decoded;
  for_each_pair(query, [&](std::string_view n, std::string_view) {
    // Going on lets an unknown name further along still be found. parameters::fault calls this
    // function first and query_value afterwards, for each name the path takes.
    if (!percent_decode(n, decoded)) return true;  // query_value reports it as malformed
    // With an empty list nothing matches, so the first name that decodes is reported.
    for (const std::string_view k : known) {
      if (decoded == k) return true;
    }
    name = decoded;
    found = true;
    return false;
  });
  return found;
}

}  // namespace sidtrack
