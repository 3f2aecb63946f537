// The mail's bytes: whatever the subject, addresses, date, boundary, file names and contents,
// the message is lines of its own making (headers that each stay on their line, or go on only
// with encoded words; boundaries; base64), and every encoded text decodes back to its input.
// The message is pulled in pieces of varying size, and the attachments give their bytes in
// pieces of varying size too; a reader that fails fails the message.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "host/mail_message.h"

namespace {

using quarvel::Text;

void Check(bool ok) {
  if (!ok) std::abort();
}

constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Strict base64: groups of four digits, padding only at the end.
std::string Decode(std::string_view text) {
  Check(text.size() % 4 == 0);
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned value = 0;
    int pads = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      if (c == '=') {
        Check(j >= 2 && i + 4 == text.size());
        ++pads;
        value <<= 6;
        continue;
      }
      Check(pads == 0);
      const std::size_t digit = kDigits.find(c);
      Check(digit != std::string_view::npos);
      value = (value << 6) | static_cast<unsigned>(digit);
    }
    out += static_cast<char>(value >> 16);
    if (pads < 2) out += static_cast<char>((value >> 8) & 0xFF);
    if (pads < 1) out += static_cast<char>(value & 0xFF);
  }
  return out;
}

// A header text: as it is, or encoded words, one to a line after the first.
std::string DecodeText(const std::vector<std::string>& pieces) {
  if (pieces.size() == 1 && !pieces[0].starts_with("=?gb2312?B?")) return pieces[0];
  std::string out;
  for (const std::string& word : pieces) {
    Check(word.size() <= 75 && word.starts_with("=?gb2312?B?") && word.ends_with("?="));
    const std::string decoded = Decode(std::string_view(word).substr(11, word.size() - 13));
    Check(!decoded.empty());
    out += decoded;
  }
  return out;
}

Text Blanked(Text text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// The message's lines, each of which ended in CRLF; no other CR or LF is anywhere.
std::vector<std::string> Lines(const std::string& message) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < message.size()) {
    const std::size_t end = message.find("\r\n", start);
    Check(end != std::string::npos);
    const std::string line = message.substr(start, end - start);
    Check(line.find_first_of("\r\n") == std::string::npos);
    Check(line.size() <= 998);
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

struct Input {
  std::string bytes;
  std::size_t step;
  long failAt;  // -1: never
  std::size_t at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarvel;
  FuzzedDataProvider input(data, size);
  MailContent content;
  content.date = input.ConsumeRandomLengthString(64);
  content.from = input.ConsumeRandomLengthString(64);
  content.to = input.ConsumeRandomLengthString(64);
  content.subject = input.ConsumeRandomLengthString(600);
  content.boundary = input.ConsumeRandomLengthString(100);
  content.body = input.ConsumeRandomLengthString(size);
  const int count = input.ConsumeIntegralInRange(0, 3);
  std::vector<Input> files(count);
  std::vector<Text> names;
  bool failing = false;
  for (Input& file : files) {
    names.push_back(input.ConsumeRandomLengthString(300));
    file.step = input.ConsumeIntegralInRange<std::size_t>(1, 200);
    file.failAt =
        input.ConsumeBool() && input.ConsumeBool() ? input.ConsumeIntegralInRange<long>(0, 300) : -1;
    file.bytes = input.ConsumeRandomLengthString(size);
    if (file.failAt >= 0 && static_cast<std::size_t>(file.failAt) <= file.bytes.size()) failing = true;
  }
  const std::size_t pull = input.ConsumeIntegralInRange<std::size_t>(1, 5000);
  for (std::size_t i = 0; i < files.size(); ++i) {
    Input* file = &files[i];
    content.attachments.push_back(
        {names[i], [file](char* buffer, std::size_t room) -> long {
           if (file->failAt >= 0 && file->at >= static_cast<std::size_t>(file->failAt)) return -1;
           const std::size_t n = std::min({room, file->step, file->bytes.size() - file->at});
           std::copy_n(file->bytes.data() + file->at, n, buffer);
           file->at += n;
           return static_cast<long>(n);
         }});
  }
  const MailContent given = content;

  MailMessage message(std::move(content));
  std::string out;
  std::vector<char> buffer(pull);
  while (const std::size_t n = message.Read(buffer.data(), buffer.size())) {
    Check(n <= buffer.size());
    out.append(buffer.data(), n);
  }
  Check(message.failed() == failing);
  Check(message.complete() == !failing);
  if (failing) return 0;

  const std::vector<std::string> lines = Lines(out);
  std::size_t at = 0;
  auto next = [&]() -> const std::string& {
    Check(at < lines.size());
    return lines[at++];
  };
  // A header that stays on its line: "Name: value", nothing of the value on another line.
  auto header = [&](std::string_view name) {
    const std::string& line = next();
    Check(line.starts_with(std::string(name) + ": "));
    Check(at < lines.size() && !lines[at].starts_with(" "));
    return line.substr(name.size() + 2);
  };
  header("Date");
  header("From");
  header("To");
  std::vector<std::string> subject;
  {
    const std::string& line = next();
    Check(line.starts_with("Subject: "));
    subject.push_back(line.substr(9));
    while (at < lines.size() && lines[at].starts_with(" ")) subject.push_back(next().substr(1));
  }
  Check(DecodeText(subject) == Blanked(given.subject));
  Check(header("MIME-Version") == "1.0");
  const std::string type = header("Content-Type");
  const std::string prefix = "multipart/mixed; boundary=\"";
  Check(type.starts_with(prefix) && type.ends_with("\"") && type.size() > prefix.size() + 1);
  const std::string boundary = type.substr(prefix.size(), type.size() - prefix.size() - 1);
  Check(boundary.size() <= 70 && boundary.find_first_of("\" ") == std::string::npos);
  Check(next().empty());

  // The parts: the text, then each attachment, each decoding to its bytes.
  for (std::size_t part = 0; part <= files.size(); ++part) {
    Check(next() == "--" + boundary);
    if (part == 0) {
      Check(header("Content-Type") == "text/plain; charset=gb2312");
    } else {
      Check(header("Content-Type") == "application/octet-stream");
      Check(next() == "Content-Disposition: attachment;");
      const std::string& first = next();
      Check(first.starts_with(" filename=\""));
      std::string quoted = first.substr(11);
      std::vector<std::string> words;
      while (at < lines.size() && lines[at].starts_with(" ")) {
        words.push_back(quoted);
        quoted = next().substr(1);
      }
      Check(quoted.ends_with("\""));
      quoted.pop_back();
      words.push_back(quoted);
      if (words.size() == 1) {  // a plain name, with \ before " and \ .
        std::string name;
        for (std::size_t i = 0; i < quoted.size(); ++i) {
          if (quoted[i] == '\\') {
            Check(i + 1 < quoted.size() && (quoted[i + 1] == '"' || quoted[i + 1] == '\\'));
            ++i;
          } else {
            Check(quoted[i] != '"');
          }
          name += quoted[i];
        }
        words = {name};
      }
      Check(DecodeText(words) == Blanked(names[part - 1]));
    }
    Check(header("Content-Transfer-Encoding") == "base64");
    Check(next().empty());
    std::string encoded;
    while (at < lines.size() && !lines[at].starts_with("--")) {
      const std::string& line = next();
      Check(line.size() <= 76);
      encoded += line;
    }
    Check(Decode(encoded) == (part == 0 ? given.body : files[part - 1].bytes));
  }
  Check(next() == "--" + boundary + "--");
  Check(at == lines.size());
  return 0;
}
