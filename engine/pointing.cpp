// The pointing of a station at a satellite in its slot.
#include "engine/pointing.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "timing/tracking_stages.hpp"

namespace sidtrack {

namespace {

constexpr double RADIANS = std::numbers::pi / 180.0;
constexpr double DEGREES = 180.0 / std::numbers::pi;

double dot(const double (&a)[3], const double (&b)[3]) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The orbit at an instant: its inclination, the amplitude as
// reference_age_at gives it, in radians, and the satellite's argument of
// latitude, the phase whose sine the inclination takes. The stages of
// tracking_at before its sine give the same years and phase, bit for bit,
// without the sine and the inclination that the pointing has no use for.
struct orbit_angles {
  double amplitude = 0.0;
  double u = 0.0;
  int32_t sidereal_time = 0;  // the check sidereal time that u is the phase of
};
orbit_angles orbit_at(const satellite& sat, system_seconds at) {
  double u = 0.0;
  const tracking_data t = tracking_before_sine(
      sat.crossing_system_time, static_cast<int32_t>(at.count), sat.record.up_or_down, u);
  return {(static_cast<double>(sat.record.max_inclin) +
           static_cast<double>(t.years_since_ref_time) * AMPLITUDE_GROWTH_PER_YEAR) *
              RADIANS,
          u, t.check_sidereal_time};
}

// The sine and the cosine of an angle, std::sin's and std::cos's.
struct sine_cosine {
  double sin = 0.0;
  double cos = 1.0;
};
sine_cosine sine_cosine_of(double angle) { return {std::sin(angle), std::cos(angle)}; }

// Those of the phases met last, by the check sidereal time they are of:
// the rows of a span meet each of their 49 table starts' phases (98 where
// the span reaches back before the reference) again every sidereal day.
// Each thread keeps its own, so that the figures stay pure for a server's
// threads and the Python module's; a value kept is the one worked out.
struct phase_memo {
  bool set = false;
  int32_t sidereal_time = 0;
  sine_cosine value;
};
thread_local phase_memo phases[512];

sine_cosine phase_sine_cosine(const orbit_angles& orbit) {
  // A multiplicative hash of the sidereal time, [-86163, 86163], to a slot.
  const uint32_t slot = static_cast<uint32_t>(orbit.sidereal_time) * 2654435761u >> 23;
  phase_memo& m = phases[slot];
  if (m.set && m.sidereal_time == orbit.sidereal_time) return m.value;
  // Returned as worked out, not read back from the memo just written.
  const sine_cosine value = sine_cosine_of(orbit.u);
  m = {true, orbit.sidereal_time, value};
  return value;
}

// Those of the amplitude met last: it is the same float of years for two
// minutes and more (its last place is 2 minutes at 32 years from the
// reference), so that a program track a line a minute meets it again.
struct amplitude_memo {
  bool set = false;
  double amplitude = 0.0;
  sine_cosine value;
};
thread_local amplitude_memo amplitude_met;

sine_cosine amplitude_sine_cosine(double amplitude) {
  amplitude_memo& m = amplitude_met;
  // Compared as bits: the same double, and a NaN kept as any other value.
  if (m.set && std::bit_cast<uint64_t>(m.amplitude) == std::bit_cast<uint64_t>(amplitude)) {
    return m.value;
  }
  const sine_cosine value = sine_cosine_of(amplitude);
  m = {true, amplitude, value};
  return value;
}

// The part of a pointing that a batch of instants works out lane by
// lane: the satellite's offset from the station along its east, north
// and up, of the sines and cosines of its argument of latitude and its
// inclination.
struct local_offset {
  double east = 0.0;
  double north = 0.0;
  double up = 0.0;
  double across = 0.0;  // the horizontal distance, sqrt(east^2 + north^2)
};
local_offset offset_of(const station_frame& frame, const slot_direction& slot, const sine_cosine& u,
                       const sine_cosine& a) {
  const double sin_u = u.sin, cos_u = u.cos;
  // In the frame of the ascending node: (cos u, cos A sin u, sin A sin u);
  // the node's longitude is the slot less u, where the satellite keeps to
  // its slot on average.
  const double cos_node = slot.cos_longitude * cos_u + slot.sin_longitude * sin_u;
  const double sin_node = slot.sin_longitude * cos_u - slot.cos_longitude * sin_u;
  const double y = a.cos * sin_u;
  const double r = GEOSYNCHRONOUS_RADIUS_KM;
  const double d[3] = {r * (cos_node * cos_u - sin_node * y) - frame.position[0],
                       r * (sin_node * cos_u + cos_node * y) - frame.position[1],
                       r * a.sin * sin_u - frame.position[2]};
  local_offset o;
  o.east = dot(d, frame.east);
  o.north = dot(d, frame.north);
  o.up = dot(d, frame.up);
  o.across = std::sqrt(o.east * o.east + o.north * o.north);
  return o;
}

// The pointing of an offset.
pointing pointing_of(const local_offset& o) {
  pointing p;
  double azimuth = std::atan2(o.east, o.north) * DEGREES;
  if (azimuth < 0.0) azimuth += 360.0;
  // -0.0 and a value rounded up to 360 both name north.
  if (!(azimuth > 0.0) || azimuth >= 360.0) azimuth = 0.0;
  p.azimuth = azimuth;
  p.elevation = std::atan2(o.up, o.across) * DEGREES;
  p.range_km = std::sqrt(o.across * o.across + o.up * o.up);
  return p;
}

}  // namespace

subsatellite_point subsatellite_point_at(const satellite& sat, double slot_longitude,
                                         system_seconds at) {
  const orbit_angles orbit = orbit_at(sat, at);
  const double amplitude = orbit.amplitude, u = orbit.u;
  const double sin_u = std::sin(u);
  const double cos_u = std::cos(u);
  subsatellite_point p;
  p.latitude = std::asin(std::sin(amplitude) * sin_u) * DEGREES;
  // The drift from the slot, in (-pi, pi]: atan2's branch and u's differ
  // by whole turns.
  double drift = std::atan2(std::cos(amplitude) * sin_u, cos_u) - u;
  drift = std::remainder(drift, 2.0 * std::numbers::pi);
  double longitude = std::remainder(slot_longitude + drift * DEGREES, 360.0);
  if (longitude <= -180.0) longitude += 360.0;
  p.longitude = longitude;
  return p;
}

station_frame frame_of(const station_site& site) {
  const double phi = site.latitude * RADIANS;
  const double lambda = site.longitude * RADIANS;
  const double h = site.height_m / 1000.0;
  const double e2 = WGS84_F * (2.0 - WGS84_F);
  const double sin_phi = std::sin(phi), cos_phi = std::cos(phi);
  const double sin_lambda = std::sin(lambda), cos_lambda = std::cos(lambda);
  const double n = WGS84_A_KM / std::sqrt(1.0 - e2 * sin_phi * sin_phi);
  station_frame f;
  f.position[0] = (n + h) * cos_phi * cos_lambda;
  f.position[1] = (n + h) * cos_phi * sin_lambda;
  f.position[2] = (n * (1.0 - e2) + h) * sin_phi;
  f.east[0] = -sin_lambda;
  f.east[1] = cos_lambda;
  f.east[2] = 0.0;
  f.north[0] = -sin_phi * cos_lambda;
  f.north[1] = -sin_phi * sin_lambda;
  f.north[2] = cos_phi;
  f.up[0] = cos_phi * cos_lambda;
  f.up[1] = cos_phi * sin_lambda;
  f.up[2] = sin_phi;
  return f;
}

pointing pointing_towards(const station_frame& frame, const subsatellite_point& point) {
  const double lat = point.latitude * RADIANS;
  const double lon = point.longitude * RADIANS;
  const double r = GEOSYNCHRONOUS_RADIUS_KM;
  const double d[3] = {r * std::cos(lat) * std::cos(lon) - frame.position[0],
                       r * std::cos(lat) * std::sin(lon) - frame.position[1],
                       r * std::sin(lat) - frame.position[2]};
  const double e = dot(d, frame.east);
  const double n = dot(d, frame.north);
  const double u = dot(d, frame.up);
  pointing p;
  double azimuth = std::atan2(e, n) * DEGREES;
  if (azimuth < 0.0) azimuth += 360.0;
  // -0.0 and a value rounded up to 360 both name north.
  if (!(azimuth > 0.0) || azimuth >= 360.0) azimuth = 0.0;
  p.azimuth = azimuth;
  p.elevation = std::atan2(u, std::hypot(e, n)) * DEGREES;
  p.range_km = std::sqrt(dot(d, d));
  return p;
}

slot_direction direction_of(double slot_longitude) {
  const double lambda = slot_longitude * RADIANS;
  return {std::cos(lambda), std::sin(lambda)};
}

pointing pointing_at(const station_frame& frame, const satellite& sat, const slot_direction& slot,
                     system_seconds at) {
  const orbit_angles orbit = orbit_at(sat, at);
  return pointing_of(
      offset_of(frame, slot, phase_sine_cosine(orbit), amplitude_sine_cosine(orbit.amplitude)));
}

void pointings_at(const station_frame& frame, const satellite& sat, const slot_direction& slot,
                  std::span<const system_seconds> at, std::span<pointing> out) {
  const std::size_t count = std::min(at.size(), out.size());
  // Each stage for four instants before the next, so that their sines and
  // arc tangents, which wait on their arguments, overlap: the same
  // functions of the same values as pointing_at's, without its memos,
  // which a program track a line a minute seldom meets again.
  std::size_t first = 0;
  for (; first + 4 <= count; first += 4) {
    orbit_angles orbit[4];
    for (std::size_t k = 0; k < 4; ++k) orbit[k] = orbit_at(sat, at[first + k]);
    local_offset o[4];
    for (std::size_t k = 0; k < 4; ++k) {
      o[k] = offset_of(frame, slot, sine_cosine_of(orbit[k].u), sine_cosine_of(orbit[k].amplitude));
    }
    for (std::size_t k = 0; k < 4; ++k) out[first + k] = pointing_of(o[k]);
  }
  for (; first < count; ++first) out[first] = pointing_at(frame, sat, slot, at[first]);
}

}  // namespace sidtrack
