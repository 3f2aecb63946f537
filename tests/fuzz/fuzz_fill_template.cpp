// FillTemplate: the term's bytes that would change an address's meaning never reach it raw, no
// address longer than a command line can hold is built, and any other address is the one that
// the plain left-to-right replacement gives.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "search/slots.h"

namespace {

using quarvel::Text;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The plain algorithm, with no bound: copy characters, replace each placeholder found on a
// character boundary by the encoded term.
Text Reference(const Text& urlTemplate, const Text& encodedTerm) {
  const Text& placeholder = quarvel::Placeholder();
  Text out;
  for (std::size_t i = 0; i < urlTemplate.size();) {
    if (urlTemplate.compare(i, placeholder.size(), placeholder) == 0) {
      out += encodedTerm;
      i += placeholder.size();
    } else {
      const std::size_t n = quarvel::CharLength(urlTemplate, i);
      out.append(urlTemplate, i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarvel;
  FuzzedDataProvider input(data, size);
  const int placeholders = input.ConsumeIntegralInRange(0, 3000);
  const int doublings = input.ConsumeIntegralInRange(0, 7);
  Text urlTemplate = input.ConsumeRandomLengthString(size);
  // Placeholders appended as many as asked for, and a term doubled, so that long results occur.
  for (int i = 0; i < placeholders; ++i) urlTemplate += Placeholder();
  Text term = input.ConsumeRemainingBytesAsString();
  for (int i = 0; i < doublings; ++i) term += term;

  // The term alone: nothing raw of blank and below, 0x7F, '"', '#', '&', '+', '?'; a '%' only as
  // the start of an escape.
  const std::optional<Text> alone = FillTemplate(Placeholder(), term);
  Text encoded;
  for (const char c : term) {
    const auto b = static_cast<unsigned char>(c);
    const bool escape =
        b <= 0x20 || b == 0x7F || c == '"' || c == '#' || c == '%' || c == '&' || c == '+' || c == '?';
    if (escape) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      encoded += {'%', kHex[b >> 4], kHex[b & 15]};
    } else {
      encoded += c;
    }
  }
  Check(alone.has_value() == (encoded.size() <= kMaxAddressLength));
  if (alone) {
    Check(*alone == encoded);
    for (std::size_t i = 0; i < alone->size(); ++i) {
      const auto b = static_cast<unsigned char>((*alone)[i]);
      Check(b > 0x20 && b != 0x7F && b != '"' && b != '#' && b != '&' && b != '+' && b != '?');
      if (b == '%') Check(i + 2 < alone->size() && IsHex((*alone)[i + 1]) && IsHex((*alone)[i + 2]));
    }
  }

  const std::optional<Text> address = FillTemplate(urlTemplate, term);
  if (address) Check(address->size() <= kMaxAddressLength);
  // Compared with the plain algorithm where its result stays of a testable size.
  if (urlTemplate.size() + (placeholders + urlTemplate.size() / 6 + 1) * encoded.size() < (1u << 17)) {
    const Text full = Reference(urlTemplate, encoded);
    if (full.size() <= kMaxAddressLength)
      Check(address == full);
    else
      Check(!address);
  }
  return 0;
}
