// The INI rules: a value written reads back as written, and writing touches no byte of the file
// outside the one line of the key.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/ini.h"

namespace {

using quarvel::Text;

void Check(bool ok) {
  if (!ok) std::abort();
}

// A section or key name from the fuzzer's bytes: letters, digits, '_' and two-byte characters,
// the names a program gives.
Text Name(FuzzedDataProvider& input) {
  static const char* const kParts[] = {"a", "B",        "z",        "0",        "9",
                                       "_", "\xBC\xEC", "\xCB\xF7", "\xC8\xC8", "\xA1\xA1"};
  Text name;
  const int length = input.ConsumeIntegralInRange(1, 6);
  for (int i = 0; i < length; ++i)
    name += kParts[input.ConsumeIntegralInRange<int>(0, std::size(kParts) - 1)];
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarvel;
  FuzzedDataProvider input(data, size);
  const Text section = Name(input);
  const Text key = Name(input);
  const Text value = input.ConsumeRandomLengthString(size);
  const Text file = input.ConsumeRemainingBytesAsString();

  const Bytes written = ini::Store(file, section, key, value);

  // Every byte outside the key's line stays: what the write took out of the file is at most
  // part of one line.
  std::size_t prefix = 0;
  while (prefix < file.size() && prefix < written.size() && file[prefix] == written[prefix]) ++prefix;
  std::size_t suffix = 0;
  while (suffix < file.size() - prefix && suffix < written.size() - prefix &&
         file[file.size() - 1 - suffix] == written[written.size() - 1 - suffix])
    ++suffix;
  const std::string_view removed = std::string_view(file).substr(prefix, file.size() - prefix - suffix);
  Check(removed.find_first_of("\r\n") == std::string_view::npos);

  // The value reads back as written, where the rules keep it: line breaks are left out when
  // writing, blanks around a value and one pair of enclosing quotes when reading, and a read
  // gives back at most kValueLimit bytes.
  Text expected = value;
  std::erase(expected, '\r');
  std::erase(expected, '\n');
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  const bool blankAround = !expected.empty() && (isBlank(expected.front()) || isBlank(expected.back()));
  const bool quoted = expected.size() >= 2 && (expected.front() == '"' || expected.front() == '\'') &&
                      expected.back() == expected.front();
  const auto read = ini::Lookup(written, section, key);
  Check(read.has_value());
  if (!blankAround && !quoted && TextLeft(expected, ini::kValueLimit) == expected) Check(*read == expected);

  // Other keys of the same section and of other sections keep their values.
  const Text otherKey = key + "x";
  Check(ini::Lookup(written, section, otherKey) == ini::Lookup(file, section, otherKey));
  Check(ini::Lookup(written, section + "x", key) == ini::Lookup(file, section + "x", key));
  return 0;
}
