// HttpGet of QtHost: web pages through libcurl.
#include <array>

#include "host/http_rules.h"
#include "host/posix/gbk_convert.h"
#include "host/qt/http_fetch.h"
#include "host/qt/qt_host.h"

namespace quarvel {
namespace {

struct Body {
  Bytes bytes;
  bool tooLarge = false;
};

size_t Write(char* data, size_t size, size_t count, void* out) {
  Body& body = *static_cast<Body*>(out);
  const size_t n = size * count;
  if (body.bytes.size() + n > kHttpMaxBodyBytes) {
    body.tooLarge = true;
    return 0;  // ends the transfer with an error
  }
  body.bytes.append(data, n);
  return n;
}

// Web pages only, for the address and wherever a redirect points: libcurl would otherwise read
// file: addresses and a dozen other kinds. The named options exist from libcurl 7.85; before,
// the same rule is a bit mask (deprecated since, hence given here by number).
bool AllowWebOnly(const CurlLibrary& curl, CURL* handle) {
  if (curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK &&
      curl.easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK)
    return true;
  constexpr auto kProtocols = static_cast<CURLoption>(CURLOPTTYPE_LONG + 181);
  constexpr auto kRedirectProtocols = static_cast<CURLoption>(CURLOPTTYPE_LONG + 182);
  constexpr long kWeb = CURLPROTO_HTTP | CURLPROTO_HTTPS;
  return curl.easy_setopt(handle, kProtocols, kWeb) == CURLE_OK &&
         curl.easy_setopt(handle, kRedirectProtocols, kWeb) == CURLE_OK;
}

}  // namespace

Bytes FetchPage(const CurlLibrary& curl, const Text& url) {
  if (!IsWebAddress(url)) return {};
  CURL* handle = curl.easy_init();
  if (!handle) return {};
  Body body;
  const std::string address = posix::GbkToUtf8(url);
  curl_slist* headers = curl.slist_append(nullptr, "Accept: */*");
  using Writer = size_t (*)(char*, size_t, size_t, void*);
  // Every option counts: a fetch that cannot keep one of them is not made.
  const std::array<CURLcode, 13> set = {
      curl.easy_setopt(handle, CURLOPT_URL, address.c_str()),
      curl.easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)),
      curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers),
      curl.easy_setopt(handle, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"),
      curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L),
      curl.easy_setopt(handle, CURLOPT_MAXREDIRS, static_cast<long>(kHttpMaxRedirects)),
      curl.easy_setopt(handle, CURLOPT_FAILONERROR, 1L),
      curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L),
      curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, kHttpConnectTimeoutMs),
      // However the server trickles its bytes, the fetch ends within this.
      curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, kHttpTotalTimeoutMs),
      // A server that announces too much is refused at once; one that sends too much without
      // saying so is cut off by the writer.
      curl.easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kHttpMaxBodyBytes)),
      curl.easy_setopt(handle, CURLOPT_WRITEDATA, &body),
      curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, static_cast<Writer>(&Write)),
  };
  bool ready = headers && AllowWebOnly(curl, handle);
  for (const CURLcode code : set) ready = ready && code == CURLE_OK;
  const CURLcode result = ready ? curl.easy_perform(handle) : CURLE_FAILED_INIT;
  curl.slist_free_all(headers);
  curl.easy_cleanup(handle);
  if (result != CURLE_OK || body.tooLarge) return {};
  return std::move(body.bytes);
}

Bytes QtHost::HttpGet(const Text& url) {
  const CurlLibrary* curl = Curl();
  return curl ? FetchPage(*curl, url) : Bytes();
}

std::function<Bytes(const Text&)> QtHost::HttpGetRoutine() {
  return [](const Text& url) {
    const CurlLibrary* curl = Curl();
    return curl ? FetchPage(*curl, url) : Bytes();
  };
}

}  // namespace quarvel
