#pragma once
// Pages fetched through libcurl with the rules of host/http_rules.h.
#include "host/qt/curl_library.h"
#include "host/text.h"

namespace quarvel {

// The body at a web address, or empty bytes on any failure. No fetch is made when the address
// is not a web address or when this libcurl cannot be given every rule (an old one without the
// option named here is given the older form of it). Keeps no state: a worker may still be in
// here while the program ends.
Bytes FetchPage(const CurlLibrary& curl, const Text& url);

}  // namespace quarvel
