#pragma once
// The rules every host's HttpGet keeps. Addresses and pages come from the network, so a fetch
// takes web addresses only (a redirect included), a bounded body and a bounded time.
#include <cstddef>
#include <string_view>

namespace quarvel {

// A larger body, announced or not, makes the fetch fail.
inline constexpr std::size_t kHttpMaxBodyBytes = 4 * 1024 * 1024;
// Redirects followed at most; each new address is checked with IsWebAddress again.
inline constexpr int kHttpMaxRedirects = 10;
// Connecting (name lookup and TLS included) fails after this long.
inline constexpr long kHttpConnectTimeoutMs = 10000;
// The whole fetch, redirects included, fails after this long, however the server trickles.
inline constexpr long kHttpTotalTimeoutMs = 20000;

// True for an absolute http: or https: address (the scheme in any letter case).
constexpr bool IsWebAddress(std::string_view url) {
  const auto startsWith = [url](std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != scheme[i]) return false;
    }
    return true;
  };
  return startsWith("http://") || startsWith("https://");
}

}  // namespace quarvel
