// The Python module: a thin face over engine/ and reference/. Arrays of
// instants in, arrays out, every figure from the same calls as the
// programs'; the loops run with the GIL released. The module keeps no state
// of its own: NumPy is looked up through sys.modules on each call.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>

#include "engine/engine.hpp"
#include "engine/pointing.hpp"
#include "reference/reference.hpp"
#include "reference/satellite.hpp"
#include "reference/station.hpp"
#include "text/text.hpp"
#include "timing/timing.hpp"

namespace py = pybind11;

namespace sidtrack {
namespace {

// ---------------------------------------------------------------------------
// Instants: an array of datetime64 (any unit, floored to the second as
// sidtrack-schedule floors a fraction) or of integers (system seconds).
//
// A datetime64 is read as NumPy holds it, a count of its unit, and turned
// into seconds here: NumPy's own conversion to seconds wraps a value of a
// coarse unit that leaves 64 bits of seconds (a day count past 2^57 lands
// back in the range), and finer units it cannot convert at all.

py::module_ numpy() { return py::module_::import("numpy"); }

#ifndef __SIZEOF_INT128__
#error "The seconds of a datetime64 are worked out in a 128-bit integer"
#endif
// A datetime64's value times its unit, exactly: below 2^114 seconds (2^63
// weeks of the largest multiple, 2^31), or 2^98 months, whose days stay
// below 2^103 and their seconds below 2^120.
using wide = __int128;

// The floor of a / b, for b > 0.
wide floor_div(wide a, wide b) {
  // C++ division cuts toward zero, so an inexact negative quotient comes out one too high and is
  // stepped down. With a = -1 and b = 1000, q is 0 and 0 * 1000 > -1, so the result is -1; with a
  // = -1000, q is already exact at -1 and stays.
  const wide q = a / b;
  return q * b > a ? q - 1 : q;
}

// A datetime64's unit: NumPy's base unit times the dtype's multiple, as
// months a value (years and months) or as seconds / per a value (the
// others). A datetime64 of no unit holds only NaT.
struct datetime_unit {
  // Nonzero for the calendar units, years and months, whose length in seconds varies.
  // unix_seconds_of tests this field first, and where it is set the seconds and per fields are not
  // used.
  int64_t months = 0;
  int64_t seconds = 1;
  int64_t per = 1;
  // Set for a dtype without a unit, where the fields above keep their defaults and mean nothing. A
  // reader of the counts has to test it before it converts.
  bool generic = false;
  bool whole_seconds = false;  // datetime64[s]: its counts are the seconds
};

// Asks NumPy for the pair (base, multiple) of the dtype and scales the base's row of the table by
// the multiple. A datetime64[25us] gives seconds = 25 and per = 1000000, so a value v stands for v
// * 25 / 1000000 seconds; a datetime64[2Y] gives months = 24.
datetime_unit unit_of(const py::dtype& type, const char* what) {
  const py::tuple data = numpy().attr("datetime_data")(type);
  const std::string base = data[0].cast<std::string>();
  const auto count = data[1].cast<int64_t>();  // a C int: [1, 2^31)
  struct named {
    const char* base;
    int64_t months, seconds, per;
  };
  // A row has either months or seconds above zero, never both, and that is how the two ways of
  // converting are told apart later. A base added here has to keep to that.
  static constexpr named units[] = {
      {"Y", 12, 0, 1},
      {"M", 1, 0, 1},
      {"W", 0, 604800, 1},
      {"D", 0, 86400, 1},
      {"h", 0, 3600, 1},
      {"m", 0, 60, 1},
      {"s", 0, 1, 1},
      {"ms", 0, 1, 1000},
      {"us", 0, 1, 1000000},
      {"ns", 0, 1, 1000000000},
      {"ps", 0, 1, 1000000000000},
      {"fs", 0, 1, 1000000000000000},
      {"as", 0, 1, 1000000000000000000},
  };
  datetime_unit unit;
  if (base == "generic") {
    unit.generic = true;
    return unit;
  }
  for (const named& u : units) {
    if (base == u.base) {
      // The products stay in 64 bits for a multiple below 2^31: the largest row, 604800 seconds a
      // week, reaches about 1.3e15.
      unit.months = u.months * count;
      unit.seconds = u.seconds * count;
      unit.per = u.per;
      // True only when the multiple is 1 as well. A datetime64[60s] has seconds = 60 and so takes
      // the exact conversion, while a plain datetime64[s] can hand over its counts unchanged.
      unit.whole_seconds = unit.months == 0 && unit.seconds == 1 && unit.per == 1;
      return unit;
    }
  }
  // A base that the table lacks is refused rather than read with the default fields, which would
  // take its counts for seconds.
  throw py::type_error(std::string(what) + ": a datetime64 of the unknown unit " + base);
}

// The Unix seconds of a datetime64's value, floored, exactly.
wide unix_seconds_of(int64_t value, const datetime_unit& unit) {
  // The count is of months since January 1970, split into a year and a month of that year. For -1
  // month, years is floor(-1 / 12) = -1 and the month is -1 + 12 + 1 = 12: December 1969, whose
  // first day is day -31, or -2678400 seconds. A truncating division would give year 1970 and
  // month 0.
  if (unit.months != 0) {
    const wide months = wide{value} * unit.months;
    const wide years = floor_div(months, 12);
    // The first of the month, for any year (days_from_civil in 128 bits).
    return days_from_civil<wide>(1970 + years, months - years * 12 + 1, 1) * 86400;
  }
  // No fraction can arise here, but the product can leave 64 bits, as with a large count of weeks,
  // so it is made in 128 bits and the caller checks whether it fits.
  if (unit.per == 1) return wide{value} * unit.seconds;
  if (unit.seconds == 1) {  // a fraction of a second: the floor in 64 bits
    // Single fractional units come here so that common ones such as ns avoid the slower 128-bit
    // division. q * per lies between 0 and value, so it cannot overflow. A value of -1 ms gives q
    // = 0, which is above -1, and is floored to -1, the last second of 1969.
    const int64_t q = value / unit.per;
    return q * unit.per > value ? q - 1 : q;
  }
  // A multiple of a fractional unit: the product comes before the division, so nothing is lost on
  // the way. Three counts of 500 ms are 1500 / 1000, floored to 1 second; dividing 500 by 1000
  // first would give 0.
  return floor_div(wide{value} * unit.seconds, unit.per);
}

// The least int64 counts as fitting, although NaT has that same value. Where a result is to become
// a datetime64, the caller has to rule it out separately, as instant_text and convert do.
bool fits_int64(wide value) {
  return value >= std::numeric_limits<int64_t>::min() &&
         value <= std::numeric_limits<int64_t>::max();
}

// Decides both how the values are read and how instants are handed back: datetime64 counts from
// 1970 in its own unit, system seconds count from 1992.
enum class instant_kind { datetime64, system_seconds };

// Input brought to one of three layouts, so that the loops can read a flat C++ buffer by index.
// The struct holds a reference to the array, which keeps that buffer alive while a loop runs
// without the GIL; it has to outlive the loop.
struct instants {
  instant_kind kind = instant_kind::system_seconds;
  py::array values;              // int64 (datetime64: counts of its unit) or uint64; C order
  // Tells which type values.data() must be cast to. It is tested ahead of kind in the loops, and
  // it goes with kind system_seconds.
  bool unsigned_values = false;  // uint64 system seconds
  datetime_unit unit;            // of a datetime64
  py::object type;               // the datetime64's dtype, for a message
};

// Goes by NumPy's kind letter: M for datetime64, i for signed and u for unsigned integers.
// Everything else is refused, floats and booleans included, and so is an empty Python list, which
// NumPy makes a float64 array. Range and NaT are not looked at here but element by element in the
// loops.
instants instants_of(const py::handle& times, const char* what) {
  py::array array = numpy().attr("asarray")(times);
  const char kind = array.dtype().kind();
  instants result;
  if (kind == 'M') {
    result.kind = instant_kind::datetime64;
    // The dtype and unit are taken before the view, which leaves a plain int64 array that no
    // longer knows what its counts mean.
    result.type = array.dtype();
    result.unit = unit_of(array.dtype(), what);
    // In the machine's byte order, the counts unchanged.
    array = array.attr("astype")(array.dtype().attr("newbyteorder")("="), py::arg("copy") = false)
                .attr("view")("int64");
  } else if (kind == 'i') {
    // Narrower and byte-swapped integers become native int64 without loss. With copy=False an
    // array that is int64 already is not copied, so the loops may be reading the caller's own
    // memory and must not write to it.
    array = array.attr("astype")("int64", py::arg("copy") = false);
  } else if (kind == 'u') {
    // Unsigned values keep a layout of their own, because as int64 a value of 2^63 or more would
    // wrap to a negative one and be reported wrongly.
    array = array.attr("astype")("uint64", py::arg("copy") = false);
    result.unsigned_values = true;
  } else {
    throw py::type_error(std::string(what) +
                         ": expected datetime64 or integer system seconds, not " +
                         py::str(array.dtype()).cast<std::string>());
  }
  // asarray, not ascontiguousarray, which makes a 0-d array 1-d.
  result.values = numpy().attr("asarray")(array, py::arg("order") = "C");
  return result;
}

// What went wrong at the first bad index of a loop, found with the GIL
// released and raised once it is held again.
struct fault {
  // `none` after a loop means that it ran to its end. The other values pick the exception text in
  // raise().
  enum class what { none, not_a_time, no_unit, outside_range, overflow } why = what::none;
  // A flat index in C order, whatever the array's shape; index_text turns it back into one index a
  // dimension.
  py::ssize_t index = 0;
};

// The datetime64 of Unix seconds, or the integer, for a message; a
// datetime64 whose seconds leave 64 bits as its count and unit.
std::string instant_text(const instants& in, py::ssize_t index) {
  // The value is worked out again from the array instead of being carried in the fault, so the
  // loops need to record no more than an index. It needs the GIL, since the text is made by NumPy.
  if (in.kind == instant_kind::datetime64) {
    const int64_t value = static_cast<const int64_t*>(in.values.data())[index];
    const wide seconds = unix_seconds_of(value, in.unit);
    // NaT's count is not a second either.
    if (!fits_int64(seconds) || seconds == std::numeric_limits<int64_t>::min()) {
      return "the " + py::str(in.type).cast<std::string>() + " value " + std::to_string(value);
    }
    return py::str(numpy().attr("datetime64")(static_cast<int64_t>(seconds), "s"))
        .cast<std::string>();
  }
  // Flattened in C order, the order in which the loops count, so the flat index finds the same
  // element in an array of any shape.
  const py::object flat = in.values.attr("reshape")(-1);
  return "system time " + py::str(flat[py::int_(index)]).cast<std::string>();
}

// Names the element as a Python user would write it. In an array of shape (2, 3) the flat index 4
// becomes "times[1, 1]".
std::string index_text(const char* what, const instants& in, py::ssize_t index) {
  std::string text = what;
  // A 0-d array has a single element and no index to show, so the argument's bare name stands for
  // it.
  if (in.values.ndim() == 0) return text;
  const py::tuple at = numpy().attr("unravel_index")(index, in.values.attr("shape"));
  text += "[";
  for (std::size_t i = 0; i < at.size(); ++i) {
    if (i != 0) text += ", ";
    text += py::str(at[i]).cast<std::string>();
  }
  return text + "]";
}

// Calls into Python to build its text, so it may run only with the GIL held; callers close the
// scope that released it first. It expects a fault that was set: `none` would fall to the default
// and be reported as outside the range.
[[noreturn]] void raise(const fault& f, const char* what, const instants& in) {
  const std::string where = index_text(what, in, f.index) + ": ";
  switch (f.why) {
    case fault::what::not_a_time:
      throw py::value_error(where + "NaT is not a time");
    case fault::what::no_unit:
      throw py::value_error(where + "a datetime64 without a unit is not a time");
    case fault::what::overflow:
      throw py::value_error(where + instant_text(in, f.index) +
                            " cannot be converted: it leaves the 64-bit range");
    // Reached for outside_range, since callers test for `none` beforehand.
    default:
      throw py::value_error(where + instant_text(in, f.index) + " " +
                            std::string(OUTSIDE_RANGE_WORDS));
  }
}

// The Unix seconds of datetime64 element i, or false with the fault set:
// NaT, a value without a unit, or seconds that leave 64 bits (`beyond`).
bool unix_seconds_at(const instants& in, py::ssize_t i, int64_t& seconds, fault& f,
                     fault::what beyond) {
  // `beyond` lets one conversion serve two messages: system_time_at reports seconds that leave 64
  // bits as outside the range, convert as an overflow.
  const int64_t value = static_cast<const int64_t*>(in.values.data())[i];
  // Tested before the unit, for two reasons: the shortcut for whole seconds would pass NaT on as a
  // number, and an array without a unit should report its NaT as NaT.
  if (value == std::numeric_limits<int64_t>::min()) {
    f = {fault::what::not_a_time, i};
    return false;
  }
  // datetime64[s] needs neither arithmetic nor a check of its size, so the 128-bit work is
  // skipped.
  if (in.unit.whole_seconds) {
    seconds = value;
    return true;
  }
  if (in.unit.generic) {
    f = {fault::what::no_unit, i};
    return false;
  }
  const wide exact = unix_seconds_of(value, in.unit);
  if (!fits_int64(exact)) {
    f = {beyond, i};
    return false;
  }
  seconds = static_cast<int64_t>(exact);
  return true;
}

// The system seconds of element i, or false with the fault set: only the
// instants that system times count exactly are taken.
bool system_time_at(const instants& in, py::ssize_t i, system_seconds& t, fault& f) {
  // Brings the three layouts to one count of system seconds, which then passes a single range
  // check below. t is written on success alone, and on failure f tells why and where.
  int64_t count = 0;
  if (in.unsigned_values) {
    const uint64_t value = static_cast<const uint64_t*>(in.values.data())[i];
    // Beyond int64, and so beyond the range, as the largest int64.
    count = static_cast<int64_t>(std::min<uint64_t>(value, INT64_MAX));
  } else if (in.kind == instant_kind::datetime64) {
    int64_t unix = 0;
    if (!unix_seconds_at(in, i, unix, f, fault::what::outside_range)) return false;
    // Checked in Unix seconds first: no subtraction can overflow.
    if (!in_valid_range(unix_seconds{unix})) {
      f = {fault::what::outside_range, i};
      return false;
    }
    // Moves the epoch from 1970 to 1992, 8035 days or 694224000 seconds later: the Unix second
    // 694224000 becomes system second 0.
    count = to_system_seconds(unix_seconds{unix}).count;
  } else {
    count = static_cast<const int64_t*>(in.values.data())[i];
  }
  // The check that integer input depends on, signed or unsigned; an unsigned value capped at
  // INT64_MAX is refused here. A datetime64 has passed the same range in Unix seconds already.
  if (!in_valid_range(system_seconds{count})) {
    f = {fault::what::outside_range, i};
    return false;
  }
  t = system_seconds{count};
  return true;
}

// An output array of the input's shape.
template <typename T>
py::array_t<T> shaped_like(const instants& in) {
  // The elements are not initialized. That is sound only because a loop either fills them all or
  // ends in an exception, which discards the array. A 0-d input gives an empty shape and so a 0-d
  // output.
  return py::array_t<T>(
      std::vector<py::ssize_t>(in.values.shape(), in.values.shape() + in.values.ndim()));
}

// A 0-d result is handed back as NumPy's scalar, as a ufunc does.
py::object result(const py::array& out) {
  // Indexing a 0-d array with an empty tuple takes out its one element as a scalar.
  if (out.ndim() == 0) return out[py::tuple()];
  return out;
}

// Runs `each(i, t)` over the instants with the GIL released, stopping at
// the first that is not in the range.
template <typename Each>
void for_each_instant(const instants& in, const char* what, Each&& each) {
  // `each` runs without the GIL, so it may use C++ values and raw pointers fetched beforehand but
  // no Python object. For an empty array it is not called at all, and no error is raised.
  const py::ssize_t n = in.values.size();
  fault f;
  {
    // The braces matter: the GIL is taken back at their end, before raise() creates a Python
    // exception.
    py::gil_scoped_release released;
    for (py::ssize_t i = 0; i < n; ++i) {
      system_seconds t;
      // Stopping here makes the reported element the first bad one in C order. Elements before it
      // have been passed to `each` already.
      if (!system_time_at(in, i, t, f)) break;
      each(i, t);
    }
  }
  if (f.why != fault::what::none) raise(f, what, in);
}

// An instant of the output, in the input's kind: datetime64[s] is Unix
// seconds, an integer system seconds.
int64_t instant_out(const instants& in, system_seconds t) {
  // The inverse of the reading in system_time_at, so times given in one epoch get their results in
  // the same one. A datetime64 input of any unit gets whole seconds back.
  return in.kind == instant_kind::datetime64 ? to_unix_seconds(t).count : t.count;
}

// Has to agree with instant_out: a datetime64[s] column must be filled with Unix seconds and an
// int64 one with system seconds, or the dates shift by 22 years. Unsigned input gets int64 as
// well.
py::dtype instant_dtype(const instants& in) {
  return py::dtype(in.kind == instant_kind::datetime64 ? "datetime64[s]" : "int64");
}

// ---------------------------------------------------------------------------
// The satellite.

// A name is bytes; one that is not UTF-8 comes back with its bytes as
// surrogates, so that it is written back as it was read.
py::str name_of(const satellite& sat) {
  PyObject* text = PyUnicode_DecodeUTF8(
      sat.name().data(), static_cast<py::ssize_t>(sat.name().size()), "surrogateescape");
  // A null result means that Python has set an exception already; error_already_set carries that
  // one on instead of raising a new one.
  if (text == nullptr) throw py::error_already_set();
  // The decoder returns a new reference, so it is taken over as it is; borrowing it would leak the
  // string.
  return py::reinterpret_steal<py::str>(text);
}

// Only the name is checked here, since the record's array limits it. The numbers go into the
// record as given, so that a satellite with an impossible date can still be made and its
// problems() asked for.
satellite make_satellite(int32_t month, int32_t day, int32_t year, int32_t hour, int32_t minute,
                         int32_t second, int32_t node, float max_inclination, const py::str& name) {
  PyObject* raw = PyUnicode_AsEncodedString(name.ptr(), "utf-8", "surrogateescape");
  if (raw == nullptr) throw py::error_already_set();
  const std::string bytes = py::reinterpret_steal<py::bytes>(raw);
  crossing_data record;
  // Measured in bytes, not characters, so a name with accents reaches the limit sooner. With >=
  // the copy below never fills the whole array: at least one byte stays after the name.
  if (bytes.empty() || bytes.size() >= sizeof record.stored_sat_name_str) {
    throw py::value_error("name: a reference holds a name of 1 to 19 bytes, not " +
                          std::to_string(bytes.size()));
  }
  for (const char c : bytes) {
    if (is_white_space(static_cast<unsigned char>(c)) || c == '\0') {
      throw py::value_error("name: a reference holds one word, without white space");
    }
  }
  record.crossing_month = month;
  record.crossing_day = day;
  record.crossing_year = year;
  record.crossing_hour = hour;
  record.crossing_minute = minute;
  record.crossing_second = second;
  record.up_or_down = node;
  record.max_inclin = max_inclination;
  std::memcpy(record.stored_sat_name_str, bytes.data(), bytes.size());
  return satellite::of(record);
}

std::string satellite_repr(const satellite& sat) {
  // Written as a call of the constructor with its keyword names. The inclination is a 32-bit float
  // widened to Python's 64 bits, so one given as 0.1 shows as 0.10000000149011612.
  const crossing_data& r = sat.record;
  return "Satellite(month=" + std::to_string(r.crossing_month) +
         ", day=" + std::to_string(r.crossing_day) + ", year=" + std::to_string(r.crossing_year) +
         ", hour=" + std::to_string(r.crossing_hour) +
         ", minute=" + std::to_string(r.crossing_minute) +
         ", second=" + std::to_string(r.crossing_second) +
         ", node=" + std::to_string(r.up_or_down) +
         ", max_inclination=" + py::repr(py::float_(r.max_inclin)).cast<std::string>() +
         ", name=" + py::repr(name_of(sat)).cast<std::string>() + ")";
}

// The same record, its inclination compared by its bits: a NaN equals
// itself, and -0 is not 0, as a file would tell them apart.
bool same_record(const satellite& a, const satellite& b) {
  const crossing_data& x = a.record;
  const crossing_data& y = b.record;
  // Python needs equal objects to hash equally, and the tuple in __hash__ holds these same fields.
  // A field added to that tuple has to be compared here too.
  return x.crossing_month == y.crossing_month && x.crossing_day == y.crossing_day &&
         x.crossing_year == y.crossing_year && x.crossing_hour == y.crossing_hour &&
         x.crossing_minute == y.crossing_minute && x.crossing_second == y.crossing_second &&
         x.up_or_down == y.up_or_down &&
         std::bit_cast<uint32_t>(x.max_inclin) == std::bit_cast<uint32_t>(y.max_inclin) &&
         a.name() == b.name();
}

// A copy for Python of one value_problem, with its own string and Python value, so it stays valid
// after the satellite is gone.
struct problem {
  std::string field;
  py::object value;  // int, or float for the maximum inclination
  int32_t least = 0;
  int32_t greatest = 0;
};

std::vector<problem> problems_of(const satellite& sat) {
  std::vector<problem> list;
  for (const value_problem& p : sat.problems()) {
    // The inclination is a float kept in a member of its own; the other fields are integers in
    // `value`. Both arms of the choice below have to end as py::object for the conditional to have
    // one type.
    const bool inclination = p.field == crossing_field::max_inclination;
    list.push_back({std::string(crossing_field_name(static_cast<int>(p.field))),
                    inclination ? py::object(py::float_(p.inclination)) : py::int_(p.value),
                    p.least, p.greatest});
  }
  return list;
}

// ---------------------------------------------------------------------------
// Reference files.

// A path's bytes, as the file system takes them. A NUL byte would end the
// name early and name another file: it is refused, as Python's open() does.
std::string path_bytes(const py::object& path) {
  // fsencode takes str, bytes or a path object and raises TypeError for others. The check on NUL
  // is needed because the path is passed on through c_str(), where a NUL ends it.
  std::string bytes = py::module_::import("os").attr("fsencode")(path).cast<std::string>();
  if (bytes.find('\0') != std::string::npos) {
    throw py::value_error("path: " + py::repr(path).cast<std::string>() +
                          " holds a NUL byte, which no file name can");
  }
  return bytes;
}

std::string path_text(const py::object& path) {
  // For messages alone: bytes that do not decode come out as surrogates instead of raising a
  // second error while the first is being reported.
  return py::module_::import("os").attr("fsdecode")(path).cast<std::string>();
}

[[noreturn]] void raise_os_error(int error, const py::object& path) {
  errno = error;
  // Python chooses the subclass by the error number, so ENOENT arrives as FileNotFoundError. The
  // temporary made by fspath lives until this full expression ends, so its bare pointer is good
  // for the call.
  PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError,
                                       py::module_::import("os").attr("fspath")(path).ptr());
  throw py::error_already_set();
}

satellite read_reference_file(const py::object& path) {
  // Done before the GIL is released, as it calls Python. Afterwards the reader works on a C++
  // string that no Python code can change.
  const std::string name = path_bytes(path);
  reference_reading read;
  {
    py::gil_scoped_release released;  // a FIFO waits for its writer
    read = read_reference(AT_FDCWD, name.c_str());
  }
  // The system's error comes first, then a refusal of the content, and a warning last, which still
  // lets the satellite through.
  if (read.error != 0) raise_os_error(read.error, path);
  if (!read.read())
    throw py::value_error(path_text(path) + ": " + std::string(read.refusal.view()));
  const satellite& sat = read.sat;
  if (const reference_words warning = inclination_warning_words(sat); warning.size != 0) {
    const std::string text = path_text(path) + ": " + std::string(warning.view());
    // The call returns nonzero when the user's warning filters turn warnings into errors. The
    // exception is then set, and it has to be thrown in place of returning the satellite.
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 1) != 0) throw py::error_already_set();
  }
  return sat;
}

// An OSError with a message but no error number, for failures where the store's result tells more
// than errno would.
[[noreturn]] void raise_store_failure(const std::string& text) {
  PyErr_SetString(PyExc_OSError, text.c_str());
  throw py::error_already_set();
}

void write_reference(const py::object& path, const satellite& sat) {
  const std::string name = path_bytes(path);
  // A starting value that the call below overwrites; it has to be declared out here so that it
  // outlives the scope without the GIL.
  store_result stored = store_result::cant_open;
  int error = 0;
  {
    py::gil_scoped_release released;  // the store may wait for a lock
    // Cleared first, so that a nonzero value afterwards was set during the store and is not left
    // over from an earlier call.
    errno = 0;
    stored = store_crossing_data(AT_FDCWD, name.c_str(), sat.record);
    // Saved before the scope ends, because taking the GIL back may itself change errno.
    error = errno;
  }
  switch (stored) {
    case store_result::stored:
      return;
    case store_result::cant_open:
      // The store's own errno where it left one, as open(2) gave it.
      if (error != 0) raise_os_error(error, path);
      raise_store_failure(path_text(path) + ": cannot be opened for writing; nothing was stored");
    case store_result::cant_write:
      raise_store_failure(path_text(path) + ": cannot be written; nothing was stored");
    case store_result::too_large:
      raise_store_failure(path_text(path) +
                          ": holds more than 64 KiB and would have to be rewritten in place; "
                          "nothing was stored");
  }
}

// ---------------------------------------------------------------------------
// Arrays.

py::object tables(const py::object& times) {
  // The pattern of the array functions: read the input and make the output with the GIL held, take
  // the raw pointer, then fill it through for_each_instant, where no Python object may be touched.
  const instants in = instants_of(times, "times");
  py::array_t<int32_t> out = shaped_like<int32_t>(in);
  int32_t* table = out.mutable_data();
  for_each_instant(in, "times",
                   [&](py::ssize_t i, system_seconds t) { table[i] = table_at(t).table; });
  return result(out);
}

py::object inclination(const satellite& sat, const py::object& times) {
  // `sat` is read by reference while the GIL is released. That works because the Python class
  // offers no setter, so another thread cannot alter it meanwhile.
  const instants in = instants_of(times, "times");
  py::array_t<float> out = shaped_like<float>(in);
  float* value = out.mutable_data();
  for_each_instant(in, "times",
                   [&](py::ssize_t i, system_seconds t) { value[i] = inclination_at(sat, t); });
  return result(out);
}

// One element of facts()' structured array, packed as its dtype says.
#pragma pack(push, 1)
struct fact_record {
  int64_t at;
  int32_t sidereal_time;
  int32_t table;
  int64_t table_start;
  int64_t table_end;
  int32_t seconds_left;
  float inclination;
  bool rising;
  // Off its natural alignment: `rising` is the single byte at offset 40, so this field starts at
  // 41. The whole record takes 74 bytes, with no padding between fields or at the end.
  int64_t next_node;
  int64_t next_peak;
  float peak_inclination;
  bool peak_in_range;
  int64_t reference_age_days;
  float amplitude;
};
#pragma pack(pop)

// Offsets and item size come from the struct itself, so moving a field cannot put the two out of
// step. The types are written by hand, though: a field that changes its width needs its line here
// changed as well.
py::dtype facts_dtype(const instants& in) {
  const py::dtype instant = instant_dtype(in);
  py::list names, formats, offsets;
  const auto add = [&](const char* name, const py::object& type, std::size_t offset) {
    names.append(name);
    formats.append(type);
    offsets.append(offset);
  };
  add("at", instant, offsetof(fact_record, at));
  add("sidereal_time", py::dtype("int32"), offsetof(fact_record, sidereal_time));
  add("table", py::dtype("int32"), offsetof(fact_record, table));
  add("table_start", instant, offsetof(fact_record, table_start));
  add("table_end", instant, offsetof(fact_record, table_end));
  add("seconds_left", py::dtype("int32"), offsetof(fact_record, seconds_left));
  add("inclination", py::dtype("float32"), offsetof(fact_record, inclination));
  add("rising", py::dtype("bool"), offsetof(fact_record, rising));
  add("next_node", instant, offsetof(fact_record, next_node));
  add("next_peak", instant, offsetof(fact_record, next_peak));
  add("peak_inclination", py::dtype("float32"), offsetof(fact_record, peak_inclination));
  add("peak_in_range", py::dtype("bool"), offsetof(fact_record, peak_in_range));
  add("reference_age_days", py::dtype("int64"), offsetof(fact_record, reference_age_days));
  add("amplitude", py::dtype("float32"), offsetof(fact_record, amplitude));
  py::dict layout;
  layout["names"] = names;
  layout["formats"] = formats;
  layout["offsets"] = offsets;
  // The distance between elements, which must equal the step of record[i] in facts(), 74 bytes;
  // otherwise the second element onward would be read from the wrong place.
  layout["itemsize"] = sizeof(fact_record);
  return numpy().attr("dtype")(layout);
}

py::object facts(const satellite& sat, const py::object& times) {
  const instants in = instants_of(times, "times");
  const py::dtype type = facts_dtype(in);
  py::array out(type,
                std::vector<py::ssize_t>(in.values.shape(), in.values.shape() + in.values.ndim()));
  auto* record = static_cast<fact_record*>(out.mutable_data());
  for_each_instant(in, "times", [&](py::ssize_t i, system_seconds t) {
    const instant_facts f = facts_at(sat, t);
    // Filled as a local first and copied whole at the end. A field added to the struct without an
    // assignment here would read as zero.
    fact_record r{};
    r.at = instant_out(in, f.now.at);
    r.sidereal_time = f.now.sidereal_time;
    r.table = f.now.table.table;
    r.table_start = instant_out(in, system_seconds{f.now.table.start});
    // The valid range ends at 2^31 - 1, so a table in force there can end beyond 32 bits. Widening
    // the start first makes the sum a 64-bit one.
    r.table_end = instant_out(in, system_seconds{int64_t{f.now.table.start} + f.now.table.seconds});
    r.seconds_left = static_cast<int32_t>(f.now.seconds_left());  // [1, 1795]
    r.inclination = f.now.inclination;
    r.rising = f.rising;
    r.next_node = instant_out(in, f.next_node);
    r.next_peak = instant_out(in, f.next_peak);
    r.peak_inclination = f.peak_inclination;
    r.peak_in_range = f.peak_in_range;
    r.reference_age_days = f.age.days;
    r.amplitude = static_cast<float>(f.age.amplitude);
    // Elements lie 74 bytes apart, so most of them begin off an 8-byte boundary; copying bytes
    // asks for no alignment.
    std::memcpy(&record[i], &r, sizeof r);
  });
  return result(out);
}

// One end of a span: a datetime64 or an integer of system seconds, exactly,
// so that two ends outside the range are still told apart.
struct span_end {
  wide system = 0;  // system seconds
  fault::what why = fault::what::none;
};

// Does not check the range, so that check_span sees both ends as they were given. Capping them as
// system_time_at does would make two different unsigned values above INT64_MAX equal, and their
// span would be called empty.
span_end span_end_of(const py::object& value, const char* what) {
  const instants in = instants_of(value, what);
  // Even a list of one instant is refused, as it becomes a 1-d array.
  if (in.values.ndim() != 0) {
    throw py::type_error(std::string(what) + ": expected one instant, not an array");
  }
  span_end end;
  if (in.unsigned_values) {
    end.system = *static_cast<const uint64_t*>(in.values.data());
  } else if (in.kind == instant_kind::system_seconds) {
    end.system = *static_cast<const int64_t*>(in.values.data());
  } else {
    const int64_t value = *static_cast<const int64_t*>(in.values.data());
    if (value == std::numeric_limits<int64_t>::min()) {
      end.why = fault::what::not_a_time;
    } else if (in.unit.generic) {
      end.why = fault::what::no_unit;
    } else {
      // Both the seconds and the change of epoch are 128-bit, so no datetime64 value, however far
      // off, can overflow here.
      end.system = unix_seconds_of(value, in.unit) - UNIX_SECONDS_AT_1992;
    }
  }
  return end;
}

// Works in stages: copy the satellites, check the span, collect its tables, then write one row for
// each table and satellite. The number of rows must be known before the arrays are made, and they
// are made with the GIL held, so the tables are gathered first.
py::dict schedule(const py::object& satellites, const py::object& start, const py::object& end) {
  std::vector<satellite> list;
  // A single Satellite is tested for before iterating, since the class is not iterable. Either way
  // the values are copied into `list`, so the later loops depend on no Python object.
  if (py::isinstance<satellite>(satellites)) {
    list.push_back(satellites.cast<satellite>());
  } else {
    for (const py::handle item : satellites) {
      if (!py::isinstance<satellite>(item)) {
        throw py::type_error("satellites: expected Satellite values, not " +
                             py::str(py::type::of(item).attr("__name__")).cast<std::string>());
      }
      list.push_back(item.cast<satellite>());
    }
  }
  if (list.empty()) throw py::value_error("satellites: no satellite");
  const span_end from = span_end_of(start, "start");
  const span_end until = span_end_of(end, "end");
  // Has to come before check_span: an end with a fault keeps system = 0, which would pass for the
  // start of 1992.
  for (const span_end& e : {from, until}) {
    if (e.why == fault::what::not_a_time) throw py::value_error("the span: NaT is not a time");
    if (e.why == fault::what::no_unit) {
      throw py::value_error("the span: a datetime64 without a unit is not a time");
    }
  }
  // The words and the order of sidtrack-schedule's checks of a span.
  const span_check span = check_span(from.system, until.system);
  // An empty span and a reversed one are named ahead of one outside the range, so a span that is
  // both reversed and out of range is reported as reversed.
  if (span.empty) throw py::value_error("the span is empty");
  if (span.reversed) throw py::value_error("the span ends before it begins");
  if (!span.fine()) throw py::value_error("the span " + std::string(OUTSIDE_RANGE_WORDS));

  // The tables are the same for every satellite; the rows go by start, and
  // by the satellites' order within a start.
  const system_seconds first{static_cast<int64_t>(from.system)};  // both in the range
  const system_seconds last{static_cast<int64_t>(until.system)};
  std::vector<track_table> table_list;
  {
    py::gil_scoped_release released;
    // The time handed to take_due below is the fixed end of the valid range, not the clock's, so
    // the list of tables depends on the span alone.
    follow_pacing pacing(first, last);
    track_table table;
    while (pacing.take_due(LAST_VALID_SYSTEM_TIME, table)) table_list.push_back(table);
  }
  // Three tables for two satellites make six rows; every column is made with this length.
  const auto rows = static_cast<py::ssize_t>(table_list.size() * list.size());
  py::array_t<int32_t> satellite_index(rows), table(rows), seconds(rows);
  py::array_t<int64_t> system_time(rows);
  py::array_t<float> inclination(rows);
  py::array start_gmt(py::dtype("datetime64[s]"), std::vector<py::ssize_t>{rows});
  {
    // The pointers are fetched before the GIL is released further down. From there on the loop
    // writes through them and leaves the array objects alone.
    int32_t* s = satellite_index.mutable_data();
    int32_t* t = table.mutable_data();
    int32_t* n = seconds.mutable_data();
    int64_t* st = system_time.mutable_data();
    auto* gmt = static_cast<int64_t*>(start_gmt.mutable_data());
    float* inc = inclination.mutable_data();
    py::gil_scoped_release released;
    py::ssize_t row = 0;
    for (const track_table& tt : table_list) {
      // `row` runs on across both loops, so it equals the table's position times the number of
      // satellites plus k. With two satellites, the second table's rows are 2 and 3.
      for (std::size_t k = 0; k < list.size(); ++k, ++row) {
        const schedule_heading heading{list[k], first, last};
        const schedule_row r = row_of(heading, tt);
        s[row] = static_cast<int32_t>(k);
        t[row] = r.table.table;
        n[row] = r.table.seconds;
        st[row] = r.table.start;
        // The column is datetime64[s], so its raw integers must be Unix seconds; the system_time
        // column beside it has the same instant counted from 1992.
        gmt[row] = to_unix_seconds(system_seconds{r.table.start}).count;
        inc[row] = r.inclination;
      }
    }
  }
  py::list names;
  for (const satellite& sat : list) names.append(name_of(sat));
  py::dict columns;
  // Indexing the names with the satellite numbers repeats them row by row: indices 0, 1, 0, 1 give
  // A, B, A, B. The rows share the same string objects, and dtype object keeps NumPy from making
  // fixed-width text of them.
  columns["satellite"] = numpy().attr("array")(names, "object")[satellite_index];
  columns["table"] = table;
  columns["start_gmt"] = start_gmt;
  columns["system_time"] = system_time;
  columns["seconds"] = seconds;
  columns["inclination"] = inclination;
  return columns;
}

// ---------------------------------------------------------------------------
// Stations and pointing.

py::str text_of(std::string_view bytes) {
  PyObject* text =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<py::ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// The words of a station file's problem, as sidtrack-schedule gives them
// after its name.
std::string station_problem_text(const py::object& path, const station_problem& problem) {
  std::string text = path_text(path);
  if (problem.line != 0) text += ":" + std::to_string(problem.line);
  text += ": ";
  memory_output words;
  put_station_problem(words.sink(), problem);
  std::string said;
  // The words are collected in memory, and a failure to hand them over is treated as running out
  // of it; pybind11 turns bad_alloc into MemoryError.
  if (!words.take(said)) throw std::bad_alloc();
  return text + said;
}

ground_station read_station_file(const py::object& path) {
  const std::string name = path_bytes(path);
  // One byte more than a station file may hold, which leaves room to tell a file of exactly that
  // size from a longer one. The buffer is freed on return while the station lives on, so the
  // station must not keep views into it.
  auto room = std::make_unique<char[]>(MOST_STATION_FILE_BYTES + 1);
  ground_station st;
  station_problem problem;
  bool read = false;
  {
    py::gil_scoped_release released;
    read = read_station(AT_FDCWD, name.c_str(), {room.get(), MOST_STATION_FILE_BYTES + 1}, st,
                        problem);
  }
  if (!read) {
    // Only a file that could not be read has an error number to report. The other problems concern
    // its content and become a ValueError with the line.
    if (problem.what == station_problem::kind::unreadable) raise_os_error(problem.error, path);
    throw py::value_error(station_problem_text(path, problem));
  }
  return st;
}

py::dict pointing_of(const satellite& sat, const ground_station& st, const py::object& times) {
  // Looked up before the times are read, so a satellite that the station does not place is
  // reported first, even when the times are bad too.
  const satellite_slot* slot = st.slot_of(sat.name());
  if (slot == nullptr) {
    throw py::value_error("the station " + py::repr(text_of(st.name.view())).cast<std::string>() +
                          " places no satellite " + py::repr(name_of(sat)).cast<std::string>() +
                          " (a line: satellite NAME LONGITUDE)");
  }
  const instants in = instants_of(times, "times");
  py::array_t<double> azimuth = shaped_like<double>(in);
  py::array_t<double> elevation = shaped_like<double>(in);
  py::array_t<double> range = shaped_like<double>(in);
  double* az = azimuth.mutable_data();
  double* el = elevation.mutable_data();
  double* km = range.mutable_data();
  // Depends on the station's site alone, so it is worked out once here and not for every instant.
  const station_frame frame = frame_of(st.site);
  const double longitude = slot->longitude;
  for_each_instant(in, "times", [&](py::ssize_t i, system_seconds t) {
    const pointing p = pointing_at(frame, sat, longitude, t);
    az[i] = p.azimuth;
    el[i] = p.elevation;
    km[i] = p.range_km;
  });
  py::dict columns;
  // Each column goes through result() separately, so a 0-d input gives a dict of three scalars.
  columns["azimuth"] = result(azimuth);
  columns["elevation"] = result(elevation);
  columns["range_km"] = result(range);
  return columns;
}

// ---------------------------------------------------------------------------
// Conversions, for any instant whose result fits in 64 bits.

py::object convert(const py::object& values, const char* what, bool from_datetime64,
                   bool to_datetime64, int64_t add) {
  // One routine for four conversions: the flags choose the kind taken in and the dtype given out,
  // and `add` is the distance between the epochs. It loops on its own instead of using
  // for_each_instant, because these conversions are not limited to the valid range of system
  // times.
  py::array array = numpy().attr("asarray")(values);
  const char kind = array.dtype().kind();
  // instants_of would accept both kinds; this check keeps integers out of the datetime64
  // conversion and dates out of the integer ones, where `add` would be applied to the wrong epoch.
  if (from_datetime64 ? kind != 'M' : (kind != 'i' && kind != 'u')) {
    throw py::type_error(std::string(what) + ": expected " +
                         (from_datetime64 ? "datetime64" : "integer seconds") + ", not " +
                         py::str(array.dtype()).cast<std::string>());
  }
  instants in = instants_of(array, what);
  py::array out(to_datetime64 ? py::dtype("datetime64[s]") : py::dtype("int64"),
                std::vector<py::ssize_t>(in.values.shape(), in.values.shape() + in.values.ndim()));
  auto* result_values = static_cast<int64_t*>(out.mutable_data());
  const py::ssize_t n = in.values.size();
  fault f;
  {
    py::gil_scoped_release released;
    for (py::ssize_t i = 0; i < n; ++i) {
      int64_t value = 0;
      if (in.unsigned_values) {
        const uint64_t v = static_cast<const uint64_t*>(in.values.data())[i];
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
          f = {fault::what::overflow, i};
          break;
        }
        value = static_cast<int64_t>(v);
      } else if (in.kind == instant_kind::datetime64) {
        if (!unix_seconds_at(in, i, value, f, fault::what::overflow)) break;
      } else {
        value = static_cast<const int64_t*>(in.values.data())[i];
      }
      int64_t sum = 0;
      // NaT is the least int64: a datetime64 result may not be it.
      if (__builtin_add_overflow(value, add, &sum) ||
          (to_datetime64 && sum == std::numeric_limits<int64_t>::min())) {
        f = {fault::what::overflow, i};
        break;
      }
      // Reached only after the checks above have passed. An output left half filled by a break is
      // never returned, since raise() throws.
      result_values[i] = sum;
    }
  }
  if (f.why != fault::what::none) raise(f, what, in);
  return result(out);
}

// ---------------------------------------------------------------------------
// The module's names.

// The Satellite and the Problems of its record.
void define_satellite(py::module_& m) {
  // Registered ahead of Satellite, whose problems() returns a list of it, so that pybind11 can
  // name the Python type in that signature. It has no constructor: Python code receives these
  // objects but cannot make them.
  py::class_<problem>(m, "Problem",
                      "A value of a reference that no crossing can mean: the field's name (as "
                      "in the programs' messages), its value and the range the field takes.")
      .def_readonly("field", &problem::field, "'month', 'day', ..., 'maximum inclination'.")
      .def_readonly("value", &problem::value,
                    "The value: an int, or a float for the maximum "
                    "inclination.")
      .def_readonly("least", &problem::least, "The least value the field takes.")
      .def_readonly("greatest", &problem::greatest, "The greatest value the field takes.")
      .def("__repr__", [](const problem& p) {
        return "Problem(field=" + py::repr(py::str(p.field)).cast<std::string>() +
               ", value=" + py::repr(p.value).cast<std::string>() +
               ", least=" + std::to_string(p.least) + ", greatest=" + std::to_string(p.greatest) +
               ")";
      });

  // All properties are read-only, and __hash__ relies on that: a satellite changed while in a set
  // or as a dict key could no longer be found.
  py::class_<satellite>(m, "Satellite",
                        "A satellite as its reference gives it: the zero crossing (GMT, the "
                        "two-digit year as a reference file holds it), the node (0 ascending, "
                        "1 descending), the maximum inclination in degrees (a 32-bit float) "
                        "and the name. Immutable.")
      .def(py::init(&make_satellite), py::arg("month"), py::arg("day"), py::arg("year"),
           py::arg("hour"), py::arg("minute"), py::arg("second"), py::arg("node"),
           py::arg("max_inclination"), py::arg("name"),
           "Each integer must fit in 32 bits (else OverflowError or TypeError); the maximum "
           "inclination is rounded to a 32-bit float; the name is one word of 1 to 19 bytes "
           "(else ValueError). Values that no crossing can mean are kept, and problems() "
           "names them.")
      .def_property_readonly("month", [](const satellite& s) { return s.record.crossing_month; })
      .def_property_readonly("day", [](const satellite& s) { return s.record.crossing_day; })
      .def_property_readonly(
          "year", [](const satellite& s) { return s.record.crossing_year; },
          "The two-digit year: 92 to 99 are 1992 to 1999, 0 to 91 are 2000 "
          "to 2091.")
      .def_property_readonly("hour", [](const satellite& s) { return s.record.crossing_hour; })
      .def_property_readonly("minute", [](const satellite& s) { return s.record.crossing_minute; })
      .def_property_readonly("second", [](const satellite& s) { return s.record.crossing_second; })
      .def_property_readonly(
          "node", [](const satellite& s) { return s.record.up_or_down; },
          "0 for an ascending node, 1 for a descending one.")
      .def_property_readonly(
          "max_inclination", [](const satellite& s) { return s.record.max_inclin; },
          "Degrees, the 32-bit float of the record, as a Python float.")
      .def_property_readonly("name", &name_of,
                             "The name; bytes that are not UTF-8 come as surrogates "
                             "(surrogateescape), so that it is written back as read.")
      .def_property_readonly(
          "crossing_system_time", [](const satellite& s) { return s.crossing_system_time; },
          "The crossing's system time (seconds since 1992-01-01 00:00:00 "
          "GMT), as sidtrack prints it as Crossing_System_Time.")
      .def("problems", &problems_of,
           "What in the reference no crossing can mean, in the record's order, at most one a "
           "field: a month outside 1 to 12, a day not in its month, a year outside 0 to 99, an "
           "hour, minute or second off the clock, a node neither 0 nor 1, a maximum "
           "inclination not in 0 to 10.")
      .def("__eq__",
           [](const satellite& a, const py::object& b) -> py::object {
             // Returning NotImplemented lets Python ask the other operand and then fall back on
             // identity, so comparing a satellite with a number gives False and not an error.
             if (!py::isinstance<satellite>(b))
               return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(same_record(a, b.cast<satellite>()));
           })
      .def("__hash__",
           [](const satellite& s) {
             // The inclination's bits, as same_record compares them: a NaN
             // float hashes by its object, so two equal satellites would not
             // find each other in a set.
             return py::hash(py::make_tuple(
                 s.record.crossing_month, s.record.crossing_day, s.record.crossing_year,
                 s.record.crossing_hour, s.record.crossing_minute, s.record.crossing_second,
                 s.record.up_or_down, std::bit_cast<uint32_t>(s.record.max_inclin), name_of(s)));
           })
      .def("__repr__", &satellite_repr);
}

// The reference files, and the figures of arrays of instants and of a span.
void define_files_and_arrays(py::module_& m) {
  m.def("read_reference", &read_reference_file, py::arg("path"),
        "Reads a reference file with the programs' reader. Raises OSError (with errno) when "
        "it cannot be opened or is a folder, ValueError with sidtrack-schedule's words when "
        "its record is incomplete or holds a date, time or node that no crossing has, and "
        "for a path with a NUL byte; warns (UserWarning) of a maximum inclination outside 0 "
        "to 10.");
  m.def("write_reference", &write_reference, py::arg("path"), py::arg("satellite"),
        "Stores the satellite's record in a reference file with the programs' store: the file "
        "holds its old content or the new record, whatever fails, and no one may read it who "
        "could not before. Raises OSError when it cannot be opened, written or rewritten in "
        "place, the file then as it was; ValueError for a path with a NUL byte.");
  m.def("tables", &tables, py::arg("times"),
        "The number of the track table in force at each instant (int32, 0 to 48). times: "
        "datetime64 (any unit, floored to the second) or integer system seconds, any shape; "
        "an instant outside 1992-01-01T00:00:00Z to 2060-01-19T03:14:07Z raises ValueError "
        "naming the first such index. A 0-d input gives a scalar.");
  m.def("inclination", &inclination, py::arg("satellite"), py::arg("times"),
        "The instantaneous inclination in degrees at each instant (float32, the bits sidtrack "
        "prints with two decimals). times as for tables().");
  m.def("facts", &facts, py::arg("satellite"), py::arg("times"),
        "What sidtrack-schedule --at tells of each instant, as a structured array: at, "
        "sidereal_time, table, table_start, table_end, seconds_left, inclination, rising, "
        "next_node, next_peak, peak_inclination, peak_in_range, reference_age_days, amplitude "
        "(the reference's age in whole days and the model's amplitude). Its instants are "
        "datetime64[s] "
        "for datetime64 times and system seconds (int64) for integer ones. times as for "
        "tables().");
  m.def("schedule", &schedule, py::arg("satellites"), py::arg("start"), py::arg("end"),
        "The rows that sidtrack-schedule prints for the span [start, end): the table in force "
        "at start, then each one that begins before end, for each satellite (one Satellite or "
        "a sequence), by start and then in the satellites' order. start and end are "
        "datetime64 or integer system seconds. A dict of equally long arrays that "
        "pandas.DataFrame takes as it is: satellite (names), table, start_gmt "
        "(datetime64[s]), system_time, seconds, inclination (float32). Raises ValueError with "
        "sidtrack-schedule's words for an empty or reversed span or one outside the range.");
}

// The Station of a station file, and the pointing from it.
void define_station(py::module_& m) {
  // Has no constructor, so a Station comes from read_station and holds what that reader accepted.
  py::class_<ground_station>(
      m, "Station",
      "A ground station as its station file gives it: its name, its WGS84 "
      "geodetic latitude and longitude (degrees, north and east positive) and "
      "height (metres), and the slot of each satellite it follows. Immutable.")
      .def_property_readonly("name", [](const ground_station& s) { return text_of(s.name.view()); })
      .def_property_readonly("latitude", [](const ground_station& s) { return s.site.latitude; })
      .def_property_readonly("longitude", [](const ground_station& s) { return s.site.longitude; })
      .def_property_readonly("height_m", [](const ground_station& s) { return s.site.height_m; })
      .def_property_readonly(
          "satellites",
          [](const ground_station& s) {
            // A new dict on every access: changing it does not change the station, and a loop does
            // better to fetch it once. Insertion follows the station's own order, which Python
            // dicts keep.
            py::dict slots;
            for (const satellite_slot& slot : s.satellites()) {
              slots[text_of(slot.name.view())] = slot.longitude;
            }
            return slots;
          },
          "Each satellite's slot: its name and the longitude its orbit is centred on, "
          "degrees east, in the file's order.")
      .def("__repr__", [](const ground_station& s) {
        // In angle brackets, Python's usual form for an object that cannot be typed back, as there
        // is no constructor to call.
        return "<Station " + py::repr(text_of(s.name.view())).cast<std::string>() + " " +
               py::repr(py::float_(s.site.latitude)).cast<std::string>() + " " +
               py::repr(py::float_(s.site.longitude)).cast<std::string>() + " " +
               py::repr(py::float_(s.site.height_m)).cast<std::string>() + ", " +
               std::to_string(s.slot_count) + " satellites>";
      });
  m.def("read_station", &read_station_file, py::arg("path"),
        "Reads a station file (sidtrack-station(5)) as sidtrack-schedule --station does. "
        "Raises OSError (with errno) when it cannot be opened, ValueError with "
        "sidtrack-schedule's words ('PATH:LINE: ...') for a line that is wrong, a file that "
        "is not a regular file or holds no station line, and for a path with a NUL byte.");
  m.def("pointing", &pointing_of, py::arg("satellite"), py::arg("station"), py::arg("times"),
        "Where the station points at the satellite at each instant, as sidtrack-schedule "
        "--station computes it, to the last bit: a dict of float64 arrays of the instants' "
        "shape, azimuth (degrees from true north through east, [0, 360)), elevation "
        "(geometric degrees, negative below the horizon) and range_km. The satellite is placed "
        "by its name's slot in the station (ValueError where the station places none). times "
        "as for tables(); a 0-d input gives scalars.");
}

// The conversions between the kinds of instants.
void define_conversions(py::module_& m) {
  // The sign of the last argument gives the direction: subtracting turns Unix second 694224000
  // into system second 0, and adding reverses it.
  m.def(
      "system_from_unix",
      [](const py::object& v) { return convert(v, "unix", false, false, -UNIX_SECONDS_AT_1992); },
      py::arg("unix"), "System seconds (int64) of Unix seconds.");
  m.def(
      "unix_from_system",
      [](const py::object& v) { return convert(v, "system", false, false, UNIX_SECONDS_AT_1992); },
      py::arg("system"), "Unix seconds (int64) of system seconds.");
  // The same numbers as unix_from_system but labelled datetime64[s], so here the one sum that
  // would read as NaT is refused.
  m.def(
      "datetime64_from_system",
      [](const py::object& v) { return convert(v, "system", false, true, UNIX_SECONDS_AT_1992); },
      py::arg("system"), "datetime64[s] of system seconds.");
  m.def(
      "system_from_datetime64",
      [](const py::object& v) { return convert(v, "times", true, false, -UNIX_SECONDS_AT_1992); },
      py::arg("times"), "System seconds (int64) of datetime64 (any unit, floored to the second).");
}

}  // namespace
}  // namespace sidtrack

// The name has to match the file name of the built extension, because Python looks for an
// initialization function made from it.
PYBIND11_MODULE(_sidtrack, m) {
  using namespace sidtrack;
  m.doc() =
      "The figures of sidtrack and sidtrack-schedule for NumPy: a satellite's reference, the "
      "track tables and the inclination at any instants, an instant's facts and a span's rows, "
      "each to the last bit as the programs print them.";

  m.attr("UNIX_SECONDS_AT_1992") = UNIX_SECONDS_AT_1992;
  // `.count` gives Python a plain integer; system_seconds has no Python class in this module.
  m.attr("FIRST_VALID_SYSTEM_TIME") = FIRST_VALID_SYSTEM_TIME.count;
  m.attr("LAST_VALID_SYSTEM_TIME") = LAST_VALID_SYSTEM_TIME.count;

  // Satellite is registered before the functions that take it, so that their generated signatures
  // show the Python name and not the C++ one.
  define_satellite(m);
  define_files_and_arrays(m);
  define_station(m);
  define_conversions(m);
}
