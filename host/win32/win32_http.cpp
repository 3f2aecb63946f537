/*
 * Fetches one web page over WinHTTP on behalf of FetchPage. Library loads winhttp.dll once and
 * resolves every entry point it needs, and OpenSession opens a session with the system's proxy
 * settings. Request performs a single GET with automatic redirects turned off and reports done,
 * failed or redirect. FetchPage loops over Request, resolving each Location against the current
 * address and checking it again, while one Deadline spans the whole fetch. Each WinHTTP handle is
 * wrapped in a Handle and closed as its scope ends.
 */
#include "host/win32/win32_http.h"

#include <windows.h>

#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/win32/gbk936.h"

namespace quarvel::win32 {
namespace {

// WinHTTP and the TLS and certificate libraries under it are loaded by the first fetch, not at
// every start.
struct WinHttp {
  decltype(&WinHttpOpen) Open;
  decltype(&WinHttpConnect) Connect;
  decltype(&WinHttpOpenRequest) OpenRequest;
  decltype(&WinHttpSetOption) SetOption;
  decltype(&WinHttpSetTimeouts) SetTimeouts;
  decltype(&WinHttpSendRequest) SendRequest;
  decltype(&WinHttpReceiveResponse) ReceiveResponse;
  decltype(&WinHttpQueryHeaders) QueryHeaders;
  decltype(&WinHttpQueryDataAvailable) QueryDataAvailable;
  decltype(&WinHttpReadData) ReadData;
  decltype(&WinHttpCloseHandle) CloseHandle;
  decltype(&WinHttpCrackUrl) CrackUrl;
  decltype(&WinHttpGetIEProxyConfigForCurrentUser) GetIEProxyConfigForCurrentUser;
};

template <typename F>
bool Load(HMODULE module, const char* name, F& f) {
  // GetProcAddress yields a generic FARPROC; going through void* turns it into the exact function
  // pointer type of the field. A name the module does not export leaves the field null and returns
  // false.
  f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return f != nullptr;
}

const WinHttp* Library() {
  // The lambda runs once, as a function-local static, so concurrent first fetches from worker
  // threads load the library only once. A failed load stays null for the program's life, and every
  // later fetch fails without trying again.
  static const WinHttp* const library = []() -> const WinHttp* {
    HMODULE m = LoadLibraryW(L"winhttp.dll");
    if (!m) return nullptr;
    static WinHttp w;
    const bool ok =
        Load(m, "WinHttpOpen", w.Open) && Load(m, "WinHttpConnect", w.Connect) &&
        Load(m, "WinHttpOpenRequest", w.OpenRequest) && Load(m, "WinHttpSetOption", w.SetOption) &&
        Load(m, "WinHttpSetTimeouts", w.SetTimeouts) && Load(m, "WinHttpSendRequest", w.SendRequest) &&
        Load(m, "WinHttpReceiveResponse", w.ReceiveResponse) &&
        Load(m, "WinHttpQueryHeaders", w.QueryHeaders) &&
        Load(m, "WinHttpQueryDataAvailable", w.QueryDataAvailable) &&
        Load(m, "WinHttpReadData", w.ReadData) && Load(m, "WinHttpCloseHandle", w.CloseHandle) &&
        Load(m, "WinHttpCrackUrl", w.CrackUrl) &&
        Load(m, "WinHttpGetIEProxyConfigForCurrentUser", w.GetIEProxyConfigForCurrentUser);
    // One missing entry point makes the whole table unusable, and the module stays loaded.
    return ok ? &w : nullptr;
  }();
  return library;
}

// Closes a WinHTTP handle when it goes out of scope, and never a null one. It keeps a reference to
// the function table, which lives in a function-local static and so outlives any handle.
class Handle {
 public:
  Handle(const WinHttp& w, HINTERNET h) : w_(w), h_(h) {}
  ~Handle() {
    if (h_) w_.CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  const WinHttp& w_;
  HINTERNET h_;
};

constexpr wchar_t kAgent[] = L"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

// A session with the system's proxy settings: those of WinHTTP itself, where the system can
// find them on its own (Windows 8.1 and later), otherwise the user's Internet settings.
HINTERNET OpenSession(const WinHttp& w) {
  if (HINTERNET s = w.Open(kAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                           WINHTTP_NO_PROXY_BYPASS, 0))
    return s;
  // Reached when the automatic access type is refused, as on systems older than Windows 8.1.
  HINTERNET s =
      w.Open(kAgent, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  if (!s) return nullptr;
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  // WinHTTP allocates the three strings of the user's settings, and all of them are freed with
  // GlobalFree whether or not they were used. An empty proxy string leaves the session on its
  // default access type.
  if (w.GetIEProxyConfigForCurrentUser(&ie)) {
    if (ie.lpszProxy && *ie.lpszProxy) {
      WINHTTP_PROXY_INFO proxy{WINHTTP_ACCESS_TYPE_NAMED_PROXY, ie.lpszProxy, ie.lpszProxyBypass};
      w.SetOption(s, WINHTTP_OPTION_PROXY, &proxy, sizeof proxy);
    }
    for (LPWSTR p : {ie.lpszAutoConfigUrl, ie.lpszProxy, ie.lpszProxyBypass})
      if (p) GlobalFree(p);
  }
  return s;
}

// The milliseconds left until a deadline; 0 once it has passed (to WinHTTP 0 would mean no limit,
// so the fetch stops there).
class Deadline {
 public:
  explicit Deadline(long ms) : end_(GetTickCount64() + static_cast<ULONGLONG>(ms)) {}
  int Left() const {
    const ULONGLONG now = GetTickCount64();
    // For example, end 10000 and now 9400 leave 600 ms.
    return now >= end_ ? 0 : static_cast<int>(end_ - now);
  }

 private:
  ULONGLONG end_;
};

// Each wait of the request is bounded by the time the fetch has left, so that a server that
// trickles its page cannot hold the fetch beyond its bound.
bool Bound(const WinHttp& w, HINTERNET request, const Deadline& deadline, long connectMs) {
  // Returning false at 0 stops the fetch, because WinHTTP would read a 0 time-out as no limit.
  const int left = deadline.Left();
  if (left <= 0) return false;
  // Resolving and connecting take the smaller of connectMs and the time left, and sending and
  // receiving take all that is left. With connectMs 10000 and 4000 ms left, all four waits get
  // 4000. With 30000 ms left, resolve and connect get 10000, and send and receive get 30000.
  const int connect = static_cast<int>(std::min<long>(connectMs, left));
  DWORD response = static_cast<DWORD>(left);
  return w.SetTimeouts(request, connect, connect, left, left) &&
         w.SetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &response, sizeof response);
}

std::wstring QueryText(const WinHttp& w, HINTERNET request, DWORD what) {
  DWORD size = 0;
  // Called with no buffer, this only asks for the size in bytes, failing with
  // ERROR_INSUFFICIENT_BUFFER when the header exists; any other outcome means no such header and
  // gives empty text.
  w.QueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                 WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  // One character more than the reported size leaves room for the terminator.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (!w.QueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                      WINHTTP_NO_HEADER_INDEX))
    return {};
  // On success the size counts the bytes without the terminator, so the resize drops it.
  text.resize(size / sizeof(wchar_t));
  return text;
}

// The announced length of the body: nullopt when none is announced, a value above the largest
// body when it is too large to hold.
std::optional<unsigned long long> ContentLength(const WinHttp& w, HINTERNET request) {
  const std::wstring text = QueryText(w, request, WINHTTP_QUERY_CONTENT_LENGTH);
  if (text.empty()) return std::nullopt;
  unsigned long long n = 0;
  // Blanks are skipped. Any other non-digit, or a running value above the limit, gives a value
  // over the limit, so Request fails instead of guessing. For example, " 1234" gives 1234 and
  // "12a" gives kHttpMaxBodyBytes + 1.
  for (wchar_t c : text) {
    if (c == L' ' || c == L'\t') continue;
    if (c < L'0' || c > L'9') return kHttpMaxBodyBytes + 1;
    n = n * 10 + static_cast<unsigned>(c - L'0');
    if (n > kHttpMaxBodyBytes) return kHttpMaxBodyBytes + 1;
  }
  return n;
}

enum class Step { kFailed, kDone, kRedirect };

// One request: the body into out, or the next address into location.
Step Request(const WinHttp& w, HINTERNET session, const std::wstring& url, const Deadline& deadline,
             long connectMs, Bytes& out, std::wstring& location) {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!w.CrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return Step::kFailed;
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) return Step::kFailed;
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // An address with no path asks for the root.
  if (path.empty()) path = L"/";

  Handle connection(w, w.Connect(session, host.c_str(), parts.nPort, 0));
  if (!connection) return Step::kFailed;
  const wchar_t* accept[] = {L"*/*", nullptr};
  Handle request(w, w.OpenRequest(connection.get(), L"GET", path.c_str(), L"HTTP/1.0", WINHTTP_NO_REFERER,
                                  accept, parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) return Step::kFailed;
  // Redirects are followed by the caller, which checks each new address first.
  DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  if (!w.SetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects, sizeof noRedirects))
    return Step::kFailed;
  // The waits are bounded again before sending and again before receiving, each time with only
  // what remains of the deadline.
  if (!Bound(w, request.get(), deadline, connectMs)) return Step::kFailed;
  if (!w.SendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return Step::kFailed;
  if (!Bound(w, request.get(), deadline, connectMs)) return Step::kFailed;
  if (!w.ReceiveResponse(request.get(), nullptr)) return Step::kFailed;

  DWORD status = 0, size = sizeof status;
  if (!w.QueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                      WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return Step::kFailed;
  // A redirect hands back the raw Location; FetchPage resolves it and decides whether to follow
  // it.
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    location = QueryText(w, request.get(), WINHTTP_QUERY_LOCATION);
    return location.empty() ? Step::kFailed : Step::kRedirect;
  }
  if (status < 200 || status > 299) return Step::kFailed;

  const std::optional<unsigned long long> announced = ContentLength(w, request.get());
  // A body announced as too large fails before any of it is read.
  if (announced && *announced > kHttpMaxBodyBytes) return Step::kFailed;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    if (!Bound(w, request.get(), deadline, connectMs)) return Step::kFailed;
    DWORD available = 0;
    if (!w.QueryDataAvailable(request.get(), &available)) return Step::kFailed;
    // No data available means the body has ended.
    if (available == 0) break;
    DWORD read = 0;
    const DWORD want = std::min<DWORD>(available, static_cast<DWORD>(buffer.size()));
    if (!w.ReadData(request.get(), buffer.data(), want, &read)) return Step::kFailed;
    if (read == 0) break;
    // The check comes before the append, so out never grows beyond kHttpMaxBodyBytes.
    if (out.size() + read > kHttpMaxBodyBytes) return Step::kFailed;
    out.append(buffer.data(), read);
  }
  // A connection closed before the announced end is a failure, not a shorter page.
  if (announced && out.size() != *announced) return Step::kFailed;
  return Step::kDone;
}

}  // namespace

Bytes FetchPage(const Text& url, const HttpTimes& times) {
  const WinHttp* w = Library();
  if (!w || !IsWebAddress(url)) return {};
  // Each call opens its own session and keeps nothing of the host.
  Handle session(*w, OpenSession(*w));
  if (!session) return {};
  const Deadline deadline(times.totalMs);
  std::wstring address = ToWide(url);
  // With kHttpMaxRedirects 5, redirects are followed at counts 0 to 4, and a sixth redirect ends
  // the fetch empty. So at most kHttpMaxRedirects redirects are followed.
  for (int redirects = 0;; ++redirects) {
    // The body and the location are made anew for each request, so nothing from a redirect
    // response carries over.
    Bytes body;
    std::wstring location;
    switch (Request(*w, session.get(), address, deadline, times.connectMs, body, location)) {
      case Step::kFailed:
        return {};
      case Step::kDone:
        return body;
      case Step::kRedirect:
        break;
    }
    if (redirects == kHttpMaxRedirects) return {};
    std::wstring next(8192, L'\0');  // longer than any address a browser takes
    DWORD length = static_cast<DWORD>(next.size());
    // UrlCombineW resolves a relative Location against the current address and sets length to the
    // characters written. An address too long for the buffer fails the fetch.
    if (FAILED(UrlCombineW(address.c_str(), location.c_str(), next.data(), &length, 0))) return {};
    next.resize(length);
    // The combined address must again be http or https, so a redirect to any other scheme ends the
    // fetch.
    if (!IsWebAddress(FromWide(next))) return {};
    address = std::move(next);
  }
}

}  // namespace quarvel::win32
