// The typical reference's record, as TYPICAL_SAT_DAT holds it: for the
// tests and the fuzz targets alike, as it needs nothing but the record.
#ifndef SIDTRACK_TESTS_TYPICAL_CROSSING_HPP
#define SIDTRACK_TESTS_TYPICAL_CROSSING_HPP

#include "reference/reference.hpp"

namespace sidtrack::testing {

inline constexpr crossing_data TYPICAL_CROSSING{3, 15, 93, 14, 7, 30, 1, 2.5f, "TESTSAT1"};

}  // namespace sidtrack::testing

#endif
