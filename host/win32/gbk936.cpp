/*
 * Converts text between GBK (code page 936), UTF-8 and UTF-16 wide strings through the Windows
 * conversion calls. Each conversion calls the system twice: first to learn the output size, then
 * to fill a buffer of that size. Empty input, or a failed size query, gives an empty result. The
 * POSIX-named functions go through a wide string on the way.
 */
#include "host/win32/gbk936.h"
#include "host/posix/gbk_convert.h"

#include <windows.h>

namespace quarvel::win32 {
namespace {

constexpr UINT kGbk = 936;

std::wstring Widen(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

}  // namespace

std::wstring ToWide(std::string_view gbk) {
  return Widen(kGbk, gbk);
}

std::string FromWide(std::wstring_view wide, bool* ok) {
  if (ok) *ok = true;
  if (wide.empty()) return {};
  BOOL lost = FALSE;
  const int size = static_cast<int>(wide.size());
  // A character with no GBK form is written as "?" and sets lost, so the text still comes back but
  // ok reports false.
  const int n = WideCharToMultiByte(kGbk, 0, wide.data(), size, nullptr, 0, "?", &lost);
  if (n <= 0) {
    if (ok) *ok = false;
    return {};
  }
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kGbk, 0, wide.data(), size, out.data(), n, "?", &lost);
  if (ok && lost) *ok = false;
  return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  return Widen(CP_UTF8, utf8);
}

std::string WideToUtf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  // For UTF-8 the default character and its flag must be null, or the call fails.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring ToWideLines(std::string_view gbk) {
  std::wstring wide = ToWide(gbk);
  std::wstring out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Only a lone line feed gets a carriage return before it: "a\nb\r\nc" becomes "a\r\nb\r\nc".
    if (wide[i] == L'\n' && (i == 0 || wide[i - 1] != L'\r')) out += L'\r';
    out += wide[i];
  }
  return out;
}

}  // namespace quarvel::win32

// The conversions under the names that the POSIX build gives them, for code shared with it
// (the logic tests).
namespace quarvel::posix {

std::string GbkToUtf8(std::string_view gbk) {
  return win32::WideToUtf8(win32::ToWide(gbk));
}

// ok is false when some character of the UTF-8 text has no GBK form.
std::string Utf8ToGbk(std::string_view utf8, bool* ok) {
  return win32::FromWide(win32::Utf8ToWide(utf8), ok);
}

}  // namespace quarvel::posix
