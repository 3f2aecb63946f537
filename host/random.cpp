/*
 * Seeds the host's Mersenne Twister from the high-resolution clock and draws uniform integers from
 * it, with bounds given in either order.
 */
#include <chrono>
#include <utility>

#include "host/host_services.h"

namespace quarvel {

void HostServices::SeedRandom() {
  random_.seed(static_cast<std::mt19937::result_type>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

int HostServices::RandomInt(int low, int high) {
  if (low > high) std::swap(low, high);
  return std::uniform_int_distribution<int>(low, high)(random_);
}

}  // namespace quarvel
