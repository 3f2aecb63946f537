/*
 * Splits a Windows-style command line into a program and its arguments. ParseCommandLine picks the
 * program, either the quoted first part or the shortest blank-ended prefix that isProgram accepts.
 * It then gives the rest of the line to SplitArguments, which walks it byte by byte and tracks
 * whether a quote is open.
 */
#include "host/posix/command_line.h"

#include <algorithm>

namespace quarvel::posix {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

std::vector<std::string> SplitArguments(std::string_view text) {
  std::vector<std::string> arguments;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    // Trailing blanks end the loop here, so they add no empty argument.
    if (i >= text.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < text.size() && (quoted || !IsBlank(text[i]))) {
      if (text[i] == '\\') {
        std::size_t backslashes = 0;
        while (i < text.size() && text[i] == '\\') ++backslashes, ++i;
        if (i < text.size() && text[i] == '"') {
          // Backslashes count only before a quote: "\\\"" gives one backslash and a literal quote,
          // while two backslashes give one and leave the quote to toggle quoting.
          argument.append(backslashes / 2, '\\');
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(backslashes, '\\');
        }
      } else if (text[i] == '"') {
        if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
          argument += '"';  // "" inside quotes stands for one quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += text[i++];
      }
    }
    // Pushed even when empty, so a bare "" gives one empty argument.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::optional<Command> ParseCommandLine(std::string_view line,
                                        const std::function<bool(const std::string&)>& isProgram) {
  if (!line.empty() && line.front() == '"') {
    const std::size_t close = line.find('"', 1);
    // With no closing quote the whole rest is the program and there are no arguments.
    std::string program(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    if (program.empty() || !isProgram(program)) return std::nullopt;
    const std::string_view rest =
        close == std::string_view::npos ? std::string_view{} : line.substr(close + 1);
    return Command{std::move(program), SplitArguments(rest)};
  }
  // Only leading parts that can be a path are tried: a long line of blanks would otherwise cost
  // a copy and a look-up for each of them.
  const std::size_t longest = std::min(line.size(), kMaxProgramPath);
  for (std::size_t end = 1; end <= longest; ++end) {
    // For "a b c" this tries "a", then "a b", then "a b c".
    if (end < line.size() && !IsBlank(line[end])) continue;
    std::string candidate(line.substr(0, end));
    if (isProgram(candidate)) return Command{std::move(candidate), SplitArguments(line.substr(end))};
  }
  return std::nullopt;
}

}  // namespace quarvel::posix
