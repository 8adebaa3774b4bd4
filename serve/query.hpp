// Query strings (application/x-www-form-urlencoded, as browsers send them).
#ifndef SIDTRACK_SERVE_QUERY_HPP
#define SIDTRACK_SERVE_QUERY_HPP

#include <string>
#include <string_view>
#include <vector>

namespace sidtrack {

enum class query_status { ok, absent, malformed, repeated };
// The value of `name` in `query`, decoded (%XX and '+' for a blank):
// absent when no pair has that name, malformed for a bad escape in it or
// any pair, repeated when the name is given twice.
query_status query_value(std::string_view query, std::string_view name, std::string& value);
// The first name in `query` that is not one of `known` (decoded), or false
// when every one is known and every pair decodes.
bool unknown_parameter(std::string_view query, const std::vector<std::string_view>& known,
                       std::string& name);
// %XX and '+' decoded; false for a '%' not followed by two hex digits.
bool percent_decode(std::string_view text, std::string& decoded);

}  // namespace sidtrack

#endif  // SIDTRACK_SERVE_QUERY_HPP
