// The CSV format of sidtrack-schedule (RFC 4180): a header record, then one
// record per row; for --at a header and one record. CRLF ends every
// record, and no field needs quotes: numbers and times only.
#include "schedule/formats.hpp"

namespace sidtrack {

void write_csv_heading(output_sink& out, const schedule_heading& /*heading*/) {
  put(out, "table,start_gmt,start_local,system_time,seconds,inclination\r\n");
}

void write_csv_row(output_sink& out, const schedule_row& row, bool /*first*/) {
  static constexpr std::string_view BEFORE[6] = {"", ",", ",", ",", ",", ","};
  put_row_values(out, row, BEFORE, "");
  put(out, "\r\n");
}

void write_csv_instant(output_sink& out, const schedule_heading& /*heading*/,
                       const instant_report& report) {
  static constexpr std::string_view BEFORE[9] = {"", ",", ",", ",", ",", ",", ",", ",", ","};
  put(out,
      "at_gmt,at_local,system_time,sidereal_time,table,table_start_gmt,table_end_gmt,"
      "seconds_left,inclination\r\n");
  put_instant_values(out, report, BEFORE, "");
  put(out, "\r\n");
}

}  // namespace sidtrack
