#pragma once
#include "host/text.h"

namespace quarvel {

// The shop box's page, tb_temp.htm: the affiliate network's search-box options for the maker's
// affiliate id, then the network's loader script (set by the build, QUARVEL_SHOP_SCRIPT_URL).
// Sixteen lines with CR LF between them and none after the last.
const Text& ShopBoxPageText();

}  // namespace quarvel
