#include "host/posix/gbk_convert.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "host/text.h"

namespace quarvel::posix {
namespace {

// The length of the well-formed UTF-8 character at the start of s, or 0 when it is none.
std::size_t Utf8CharLength(std::string_view s) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  if (s.empty()) return 0;
  const unsigned char c = b(0);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < n || b(1) < low || b(1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (b(k) < 0x80 || b(k) > 0xBF) return 0;
  return n;
}

// Converts with iconv. Where the input cannot be converted, one '?' stands for the one
// character that could not (a GBK character by the text rules, a well-formed UTF-8 character
// that GBK lacks) or for the one byte that is no character at all; the conversion then goes
// on with the next byte, so no ASCII byte is ever lost or taken into another character.
std::string Convert(const char* to, const char* from, std::string_view in, bool* ok) {
  if (ok) *ok = true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (ok) *ok = false;
    return std::string(in);
  }
  const bool fromUtf8 = std::string_view(from) == "UTF-8";
  std::string out;
  out.resize(in.size() * 2 + 8);
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  size_t done = 0;
  while (srcLeft > 0) {
    char* dst = out.data() + done;
    size_t dstLeft = out.size() - done;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    done = out.size() - dstLeft;
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL: what stands at src cannot be converted.
    if (ok) *ok = false;
    if (done + 1 > out.size()) out.resize(out.size() * 2);
    out[done++] = '?';
    const std::string_view rest(src, srcLeft);
    std::size_t skip = fromUtf8 ? std::max<std::size_t>(Utf8CharLength(rest), 1) : CharLength(rest, 0);
    skip = std::min(skip, srcLeft);
    src += skip;
    srcLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  }
  iconv_close(cd);
  out.resize(done);
  return out;
}

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  return Convert("UTF-8", "GBK", gbk, nullptr);
}

std::string Utf8ToGbk(std::string_view utf8, bool* ok) {
  return Convert("GBK", "UTF-8", utf8, ok);
}

std::string ToNativePath(std::string_view gbkPath) {
  std::string path = GbkToUtf8(gbkPath);  // in UTF-8 a backslash is never part of a character
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string FromNativePath(std::string_view nativePath, bool* ok) {
  std::string path(nativePath);
  std::replace(path.begin(), path.end(), '/', '\\');
  return Utf8ToGbk(path, ok);
}

}  // namespace quarvel::posix
