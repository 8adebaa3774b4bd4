// Room for one value a satellite of a run, as many as a run may follow
// (MOST_SATELLITES), none of them made until the run makes as many as it
// has: a run of one satellite writes one value, not 256. Internal to the
// front ends.
#ifndef SIDTRACK_ENGINE_SATELLITE_ROOM_HPP
#define SIDTRACK_ENGINE_SATELLITE_ROOM_HPP

#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>

#include "engine/engine.hpp"

namespace sidtrack {

template <typename T>
class satellite_room {
  // A value is never unmade: the room's end leaves nothing to do.
  static_assert(std::is_trivially_destructible_v<T>);

 public:
  satellite_room() {}  // a union's member is not made with it: nothing is written
  satellite_room(const satellite_room&) = delete;
  satellite_room& operator=(const satellite_room&) = delete;

  // The first `count` places, count in [0, MOST_SATELLITES], each made as
  // T{} makes it; those after them stay unmade, and are never read.
  std::span<T> make(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) std::construct_at(&values_[i]);
    return {values_, count};
  }

 private:
  union {
    T values_[MOST_SATELLITES];
  };
};

}  // namespace sidtrack

#endif  // SIDTRACK_ENGINE_SATELLITE_ROOM_HPP
