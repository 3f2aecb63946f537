#pragma once
// Web pages fetched with WinHTTP, which is loaded the first time a page is fetched.
#include "host/http_rules.h"
#include "host/text.h"

namespace quarvel::win32 {

struct HttpTimes {
  long connectMs = kHttpConnectTimeoutMs;  // each connection, TLS included
  long totalMs = kHttpTotalTimeoutMs;      // the whole fetch, redirects included
};

// The body of a web page (http or https), or empty bytes on any failure: a status other than
// 2xx, more than kHttpMaxBodyBytes, a body cut short, a redirect to anything but a web address
// or more than kHttpMaxRedirects of them, a certificate that does not check out, the time up.
// Keeps no state of the host, so a worker thread may call it while the program ends.
Bytes FetchPage(const Text& url, const HttpTimes& times = {});

}  // namespace quarvel::win32
