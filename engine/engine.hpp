// The figures beneath sidtrack-schedule's front ends, with no I/O of their
// own: the two kinds of seconds, the rows of a span, the report of an
// instant and the pacing of rows against a clock. Laying them out (text,
// CSV, JSON, a picture, a live view) is each front end's; a new front end
// takes its figures from here.
//
// Instants are counted in two kinds of seconds, each of its own type so
// that they cannot be mixed: Unix seconds where they come from the clock or
// the command line, system seconds from the span on. Nothing here
// allocates or does I/O, and nothing holds state between calls that could
// change a figure (the inclination keeps the sines it met, each thread its
// own, and gives the same bits with or without them): every routine may be
// called from any thread. Needs C++20 (engine/chrono.hpp
// has the conversions to std::chrono::sys_seconds).
#ifndef SIDTRACK_ENGINE_ENGINE_HPP
#define SIDTRACK_ENGINE_ENGINE_HPP

// Relative, so that the installed headers find each other as these do.
#include "../reference/reference.hpp"
#include "../reference/satellite.hpp"
#include "../timing/timing.hpp"
#include "instant.hpp"  // an instant's table, report and facts
#include "seconds.hpp"  // the two kinds of seconds, the valid range, a span's check
#include "tables.hpp"   // a span's heading and rows, the walk over tables, the pacing

#endif  // SIDTRACK_ENGINE_ENGINE_HPP
