// The browser's command line: whatever bytes an address holds, the line that OpenPage builds,
// converted to UTF-8 and taken apart, gives the browser exactly one argument, the address
// converted (none for an empty address). And any line at all is taken apart in bounded time.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/posix/command_line.h"
#include "host/posix/gbk_convert.h"
#include "search/search.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarvel;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // The address: the program as a browser command registered with a blank in its path.
  const std::string browser = "/opt/my browser/run";
  const auto isBrowser = [&](const std::string& p) { return p == browser; };
  const Text argument = bytes.empty() ? Text() : QuoteArgument(bytes);
  const auto command = posix::ParseCommandLine(posix::GbkToUtf8(browser + " " + argument), isBrowser);
  Check(command.has_value() && command->program == browser);
  if (bytes.empty())
    Check(command->arguments.empty());
  else
    Check(command->arguments == std::vector<std::string>{posix::GbkToUtf8(bytes)});

  // Any line: the program is looked for only among leading parts that can be a path.
  std::size_t lookUps = 0;
  const auto anything = [&](const std::string& p) {
    ++lookUps;
    Check(!p.empty() && p.size() <= posix::kMaxProgramPath);
    return !p.empty() && static_cast<unsigned char>(p.back()) % 7 == 0;
  };
  const auto parsed = posix::ParseCommandLine(bytes, anything);
  Check(lookUps <= 1 + posix::kMaxProgramPath);
  if (parsed && !bytes.empty() && bytes.front() != '"') Check(bytes.starts_with(parsed->program));
  return 0;
}
