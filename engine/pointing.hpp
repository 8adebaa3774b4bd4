// Where a station points its antenna at a satellite: the satellite on its
// circular geosynchronous orbit about its slot, the station on the WGS84
// ellipsoid, and the azimuth, elevation and range between them. Worked in
// double; allocates nothing; any thread. Needs C++20.
//
// The model: the orbit's radius is GEOSYNCHRONOUS_RADIUS_KM; its
// inclination at an instant is the amplitude of the inclination (the
// maximum inclination grown by 0.9 degree a 365-day year since the
// reference, as reference_age_at gives it) and the satellite's argument of
// latitude u is the phase the inclination takes the sine of (2 pi times
// the fraction of the sidereal day since the ascending node). Its
// geocentric latitude is then asin(sin A sin u) and its longitude
// L0 + atan2(cos A sin u, cos u) - u, the figure of eight about the slot
// L0. Azimuth is from true north through east, in [0, 360); elevation is
// geometric (no refraction), negative below the horizon; the range is in
// km.
#ifndef SIDTRACK_ENGINE_POINTING_HPP
#define SIDTRACK_ENGINE_POINTING_HPP

#include <span>

// Relative, so that the installed headers find each other as these do.
#include "../reference/satellite.hpp"
#include "../reference/station.hpp"
#include "engine.hpp"

namespace sidtrack {

inline constexpr double GEOSYNCHRONOUS_RADIUS_KM = 42164.17;
inline constexpr double WGS84_A_KM = 6378.137;
inline constexpr double WGS84_F = 1.0 / 298.257223563;

// The satellite's place: geocentric degrees, the longitude in (-180, 180].
struct subsatellite_point {
  double latitude = 0.0;
  double longitude = 0.0;
};
// For an instant in the valid range (outside it, as tracking_at takes it).
subsatellite_point subsatellite_point_at(const satellite& sat, double slot_longitude,
                                         system_seconds at);

struct pointing {
  double azimuth = 0.0;    // degrees, [0, 360)
  double elevation = 0.0;  // degrees, [-90, 90]
  double range_km = 0.0;
};

// A station's place worked out once: its Earth-fixed position (km) and the
// directions of its local east, north and up.
struct station_frame {
  double position[3] = {};
  double east[3] = {};
  double north[3] = {};
  double up[3] = {};
};
station_frame frame_of(const station_site& site);

// Where the station points at a satellite at the geocentric place given,
// at the orbit's radius.
pointing pointing_towards(const station_frame& frame, const subsatellite_point& point);
// The direction of a slot's longitude, worked out once: its cosine and
// sine.
struct slot_direction {
  double cos_longitude = 1.0;
  double sin_longitude = 0.0;
};
slot_direction direction_of(double slot_longitude);

// ... and at the satellite in its slot at an instant: the same figures,
// worked as vectors (the point of the inclined circle turned about the
// axis by the slot less the argument of latitude), which agree with
// pointing_towards(frame, subsatellite_point_at(...)) to a few units of
// the last place of a double.
pointing pointing_at(const station_frame& frame, const satellite& sat, const slot_direction& slot,
                     system_seconds at);
// The same at each of the instants `at`, into `out` (as many as the
// shorter of the two): each figure bit for bit pointing_at's, worked out
// four instants at a time.
void pointings_at(const station_frame& frame, const satellite& sat, const slot_direction& slot,
                  std::span<const system_seconds> at, std::span<pointing> out);
inline pointing pointing_at(const station_frame& frame, const satellite& sat, double slot_longitude,
                            system_seconds at) {
  return pointing_at(frame, sat, direction_of(slot_longitude), at);
}

}  // namespace sidtrack

#endif  // SIDTRACK_ENGINE_POINTING_HPP
