#pragma once
// Addresses of the program's maker. The build sets them (resources/addresses.cmake).
#include "resources/addresses.h"

namespace quarvel {

// The maker's contact address, named in help texts and messages.
inline constexpr const char* kMakerContactAddress = address::kContactAddress;

}  // namespace quarvel
