// GBK <-> UTF-8: valid text comes back unchanged, and invalid bytes never take an ASCII byte with
// them: each becomes one '?'.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host/posix/gbk_convert.h"
#include "host/text.h"

namespace {

using quarvel::CharLength;

// The ASCII characters of a GBK text (the second byte of a two-byte character is none).
std::string GbkAscii(std::string_view gbk) {
  std::string out;
  for (std::size_t i = 0; i < gbk.size(); i += CharLength(gbk, i))
    if (CharLength(gbk, i) == 1 && static_cast<unsigned char>(gbk[i]) < 0x80) out += gbk[i];
  return out;
}

// The ASCII bytes of a UTF-8 text (no byte of a multi-byte character is below 0x80).
std::string Utf8Ascii(std::string_view utf8) {
  std::string out;
  for (const char c : utf8)
    if (static_cast<unsigned char>(c) < 0x80) out += c;
  return out;
}

std::string WithoutQuestionMarks(std::string s) {
  std::erase(s, '?');
  return s;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // As GBK: every ASCII character stays, in order; the rest become characters or '?'.
  const std::string utf8 = quarvel::posix::GbkToUtf8(in);
  Check(WithoutQuestionMarks(Utf8Ascii(utf8)) == WithoutQuestionMarks(GbkAscii(in)));
  bool back = false;
  const std::string gbk = quarvel::posix::Utf8ToGbk(utf8, &back);
  if (back && utf8.find('?') == std::string::npos) Check(gbk == in);  // valid GBK round-trips

  // As UTF-8: the same, the other way.
  bool ok = false;
  const std::string fromUtf8 = quarvel::posix::Utf8ToGbk(in, &ok);
  Check(WithoutQuestionMarks(GbkAscii(fromUtf8)) == WithoutQuestionMarks(Utf8Ascii(in)));
  if (ok) Check(quarvel::posix::GbkToUtf8(fromUtf8) == in);  // valid UTF-8 that GBK holds round-trips
  return 0;
}
