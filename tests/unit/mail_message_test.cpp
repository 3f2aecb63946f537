/*
 * Tests the mail writer by parsing what it produces with a strict local parser and comparing the
 * decoded results with the inputs. Parse checks for CRLF-only line endings, header form, line
 * lengths, the multipart boundaries and base64 in every part, and clears wellFormed on any break.
 * DecodeHeader and FileName undo the folding, quoting and encoded words the writer uses, so
 * subjects and file names can be compared byte for byte. MemoryReader and inline lambdas supply
 * attachment bytes in short reads or fail on purpose. Further cases pull a MailMessage piece by
 * piece to check streaming and failure, and call MailDate, MailBoundary and AppendDotStuffed
 * directly.
 */
#include "host/mail_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace quarvel {
namespace {

// A reader over bytes in memory that hands them out in pieces of at most step bytes (a file on
// a slow disk or a pipe gives short reads), and notes the largest piece asked for.
struct MemoryReader {
  // The whole content this reader hands out.
  std::string bytes;
  // Cap on bytes per call, 1 MiB by default; small values force many short reads.
  std::size_t step = 1 << 20;
  // Count of bytes already handed out, so each call resumes where the last stopped.
  std::size_t at = 0;
  // Optional; when set, it keeps the largest size any caller asked for.
  std::size_t* largestAsk = nullptr;
  long failAt = -1;  // fails once this many bytes were given

  // Returns the bytes copied, 0 once all are given, and -1 on every call after at has reached
  // failAt. Example: failAt 100, step 4096, asked 4096: the first call gives 100 bytes and the
  // next returns -1.
  long operator()(char* buffer, std::size_t size) {
    if (largestAsk) *largestAsk = std::max(*largestAsk, size);
    if (failAt >= 0 && at >= static_cast<std::size_t>(failAt)) return -1;
    std::size_t n = std::min({size, step, bytes.size() - at});
    // Clips the piece so the failure starts exactly at failAt, never past it.
    if (failAt >= 0) n = std::min(n, static_cast<std::size_t>(failAt) - at);
    std::copy_n(bytes.data() + at, n, buffer);
    at += n;
    return static_cast<long>(n);
  }
};

// Decodes base64 while skipping CR and LF. clean is cleared for a byte outside the alphabet, a
// digit after '=', or a length (CR and LF not counted) that is not a multiple of four. Example:
// "xOO6ww==" gives 36 bits from six digits, so four bytes, and the last 4 bits are dropped.
std::string Base64Decode(const std::string& text, bool* clean) {
  std::string out;
  unsigned value = 0;
  int bits = 0;
  std::size_t pads = 0;
  *clean = true;
  for (const char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == '=') {
      ++pads;
      continue;
    }
    const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = std::find(digits, digits + 64, c);
    // A digit after padding has begun also counts as unclean, so '=' is only accepted at the end.
    if (at == digits + 64 || pads) *clean = false;
    value = (value << 6) | static_cast<unsigned>(at - digits);
    bits += 6;
    // A byte is emitted each time 8 bits have gathered; fewer than 8 bits left at the end are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  // Padding counts towards the length here, so "YWJj" and "xOO6ww==" pass and "xOO6ww" does not.
  if ((text.size() - std::count(text.begin(), text.end(), '\r') -
       std::count(text.begin(), text.end(), '\n')) %
          4 !=
      0)
    *clean = false;
  return out;
}

// A header's value with its folds undone, and each "=?gb2312?B?...?=" word decoded (the blank
// between two words goes, as in RFC 2047).
std::string DecodeHeader(std::string value) {
  std::string unfolded;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // For a fold, i moves one byte here and one more in the loop, so CR and LF go and the blank
    // after them is appended.
    if (value.compare(i, 3, "\r\n ") == 0) {
      i += 1;  // the blank stays
      continue;
    }
    unfolded += value[i];
  }
  std::string out;
  std::size_t i = 0;
  while (i < unfolded.size()) {
    if (unfolded.compare(i, 11, "=?gb2312?B?") == 0) {
      const std::size_t end = unfolded.find("?=", i + 11);
      // An encoded word with no end stops decoding, and the rest of the value is dropped.
      if (end == std::string::npos) break;
      bool clean = false;
      out += Base64Decode(unfolded.substr(i + 11, end - i - 11), &clean);
      // The base64 inside every encoded word must itself be clean.
      EXPECT_TRUE(clean) << unfolded;
      i = end + 2;
      // A single blank is skipped only when another encoded word follows, so adjacent words join
      // while a blank before plain text stays.
      if (i < unfolded.size() && unfolded[i] == ' ' && unfolded.compare(i + 1, 2, "=?") == 0) ++i;
      continue;
    }
    out += unfolded[i++];
  }
  return out;
}

// One MIME part: its headers, still folded, and its body after base64 decoding.
struct Part {
  std::map<std::string, std::string> headers;  // name, value with its folds
  std::string bytes;                           // decoded
};

// wellFormed is only ever cleared; why keeps the last reason set, and some checks clear wellFormed
// without setting one.
struct Parsed {
  std::map<std::string, std::string> headers;
  std::vector<Part> parts;
  bool wellFormed = true;
  std::string why;
};

// Reads the header lines up to the empty line from at; every line must end in CRLF, and a line
// that begins with a blank continues the header before it.
std::map<std::string, std::string> ReadHeaders(const std::string& message, std::size_t& at, Parsed& parsed) {
  std::map<std::string, std::string> headers;
  std::string last;
  while (true) {
    // Header lines without a closing CRLF mean the headers never end.
    const std::size_t end = message.find("\r\n", at);
    if (end == std::string::npos) {
      parsed.wellFormed = false;
      parsed.why = "headers do not end";
      return headers;
    }
    const std::string line = message.substr(at, end - at);
    at = end + 2;
    // The empty line ends the headers and leaves at on the first byte after it.
    if (line.empty()) return headers;
    // 998 is the line length limit of RFC 5322; an overlong line is flagged but still read.
    if (line.size() > 998) {
      parsed.wellFormed = false;
      parsed.why = "a line of " + std::to_string(line.size());
    }
    // A continuation line is appended with its CRLF kept, so the stored value keeps its folds. A
    // blank-led line with no header before it falls through to the colon check.
    if (line[0] == ' ' && !last.empty()) {
      headers[last] += "\r\n" + line;
      continue;
    }
    // A header needs ": " with the blank; a missing or leading colon is flagged and the line is
    // skipped.
    const std::size_t colon = line.find(": ");
    if (colon == std::string::npos || colon == 0) {
      parsed.wellFormed = false;
      parsed.why = "not a header: " + line;
      continue;
    }
    last = line.substr(0, colon);
    // A repeated header is flagged, and the later value replaces the earlier one.
    if (headers.count(last)) {
      parsed.wellFormed = false;
      parsed.why = "twice: " + last;
    }
    headers[last] = line.substr(colon + 2);
  }
}

Parsed Parse(const std::string& message) {
  Parsed parsed;
  // The scan for a lone CR or LF runs before anything else and ends the parse at the first one
  // found.
  for (std::size_t i = 0; i < message.size(); ++i) {
    const bool lone = (message[i] == '\r' && (i + 1 == message.size() || message[i + 1] != '\n')) ||
                      (message[i] == '\n' && (i == 0 || message[i - 1] != '\r'));
    if (lone) {
      parsed.wellFormed = false;
      parsed.why = "a lone CR or LF at " + std::to_string(i);
      return parsed;
    }
  }
  std::size_t at = 0;
  parsed.headers = ReadHeaders(message, at, parsed);
  // operator[] yields an empty string for a missing header, which then fails the prefix check.
  const std::string type = parsed.headers["Content-Type"];
  const std::string prefix = "multipart/mixed; boundary=\"";
  if (!type.starts_with(prefix) || !type.ends_with("\"")) {
    parsed.wellFormed = false;
    parsed.why = "type " + type;
    return parsed;
  }
  // The boundary is the text between the quotes: boundary="=_b" gives =_b.
  const std::string boundary = type.substr(prefix.size(), type.size() - prefix.size() - 1);
  // The first delimiter must directly follow the headers, and the closing delimiter must end the
  // message exactly.
  const std::string delimiter = "--" + boundary + "\r\n", closing = "\r\n--" + boundary + "--\r\n";
  if (message.compare(at, delimiter.size(), delimiter) != 0 || !message.ends_with(closing)) {
    parsed.wellFormed = false;
    parsed.why = "boundaries";
    return parsed;
  }
  at += delimiter.size();
  const std::string between = "\r\n--" + boundary + "\r\n";
  while (true) {
    Part part;
    part.headers = ReadHeaders(message, at, parsed);
    // With no further delimiter between parts, this part is the last and ends just before the
    // closing delimiter.
    std::size_t end = message.find(between, at);
    const bool last = end == std::string::npos;
    if (last) end = message.size() - closing.size();
    const std::string encoded = message.substr(at, end - at);
    // Every part, the text body included, must use base64.
    if (part.headers["Content-Transfer-Encoding"] != "base64") parsed.wellFormed = false;
    std::size_t lineStart = 0;
    while (lineStart < encoded.size()) {
      // Each encoded line may hold at most 76 characters; lineStart steps past the CRLF.
      const std::size_t lineEnd = std::min(encoded.find("\r\n", lineStart), encoded.size());
      if (lineEnd - lineStart > 76) parsed.wellFormed = false;
      lineStart = lineEnd + 2;
    }
    bool clean = false;
    part.bytes = Base64Decode(encoded, &clean);
    if (!clean) {
      parsed.wellFormed = false;
      parsed.why = "base64";
    }
    parsed.parts.push_back(part);
    if (last) break;
    at = end + between.size();
  }
  return parsed;
}

// The file name of an attachment part: the quoted filename parameter, decoded.
std::string FileName(const Part& part) {
  // at() throws if the part has no Content-Disposition, so every attachment part must have one.
  const std::string value = part.headers.at("Content-Disposition");
  // The writer is expected to fold right after "attachment;".
  const std::string prefix = "attachment;\r\n filename=\"";
  if (!value.starts_with(prefix) || !value.ends_with("\"")) return "<malformed: " + value + ">";
  std::string name;
  // The loop stops before the closing quote, and a backslash takes the next byte literally:
  // a\"b\\c.txt gives a"b\c.txt.
  for (std::size_t i = prefix.size(); i + 1 < value.size(); ++i) {
    if (value[i] == '\\') ++i;
    name += value[i];
  }
  return DecodeHeader(name);
}

// Fixed date, addresses and boundary, so WriteMail output can be compared byte for byte.
MailContent Content(const Text& subject = "s", const Text& body = "b") {
  return {.date = "Sun, 13 Dec 2026 12:49:01 +0800",
          .from = "user@example.com",
          .to = "dev@quarvel.test",
          .subject = subject,
          .body = body,
          .boundary = "=_b"};
}

// rounds times 256 bytes, each run holding every value from 0 to 255 in order.
std::string AllBytes(int rounds) {
  std::string bytes;
  for (int round = 0; round < rounds; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

TEST(MailMessageTest, WritesTheSameBytesForTheSameInput) {
  MailContent content = Content("Hello", "\xC4\xE3\xBA\xC3");  // 你好
  // "abc" encodes to YWJj, the second part's body below.
  content.attachments.push_back({"a.txt", MemoryReader{"abc"}});
  const std::string expected =
      "Date: Sun, 13 Dec 2026 12:49:01 +0800\r\n"
      "From: \"user@example.com\" <user@example.com>\r\n"
      "To: dev@quarvel.test\r\n"
      "Subject: Hello\r\n"
      "MIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"=_b\"\r\n"
      "\r\n"
      "--=_b\r\n"
      "Content-Type: text/plain; charset=gb2312\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "xOO6ww==\r\n"
      "--=_b\r\n"
      "Content-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment;\r\n filename=\"a.txt\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "\r\n"
      "YWJj\r\n"
      "--=_b--\r\n";
  EXPECT_EQ(WriteMail(content), expected);
}

TEST(MailMessageTest, SubjectsReadBackWholeAndStayInTheirHeader) {
  // 40 rounds of 8 bytes give a 320-byte subject, too long for one encoded word.
  Text longGbk;
  for (int i = 0; i < 40; ++i)
    longGbk +=
        "\xB7\xB4\xC0\xA1"
        "abc\xA3\xAC";  // 反馈abc，
  const struct {
    const char* name;
    Text subject;
    Text readBack;
    bool plain;  // written as it is
  } cases[] = {
      {"ascii", "Plain subject", "Plain subject", true},
      {"empty", "", "", true},
      {"gbk", "\xD2\xE2\xBC\xFB\xB7\xB4\xC0\xA1", "\xD2\xE2\xBC\xFB\xB7\xB4\xC0\xA1", false},
      {"long gbk", longGbk, longGbk, false},
      {"long ascii", std::string(1500, 'x'), std::string(1500, 'x'), false},
      {"line breaks", "a\r\nBcc: x@y\rz\n", "a  Bcc: x@y z ", true},
      {"looks encoded", "=?gb2312?B?QUJD?=", "=?gb2312?B?QUJD?=", false},
      {"controls and 0xFF", std::string("a\0b\tc\x7F\xFF", 7), std::string("a\0b\tc\x7F\xFF", 7), false},
      {"lead byte at the end", "ab\xB0", "ab\xB0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = WriteMail(Content(c.subject));
    const Parsed parsed = Parse(message);
    ASSERT_TRUE(parsed.wellFormed) << parsed.why << "\n" << message;
    const std::string value = parsed.headers.at("Subject");
    // A subject is written plain only when the stored value already equals the read-back; every
    // other case must be encoded.
    EXPECT_EQ(value == c.readBack, c.plain) << value;
    EXPECT_EQ(DecodeHeader(value), c.readBack);
    for (const auto& [name, text] : parsed.headers) EXPECT_NE(name, "Bcc");
    // Each encoded word stays within 75 characters, on a line of its own.
    if (!c.plain) {
      // Splits the folded value at each "\r\n " and checks every piece; the <= lets the last piece
      // be checked too.
      std::size_t start = 0;
      while (start <= value.size()) {
        const std::size_t end = std::min(value.find("\r\n ", start), value.size());
        EXPECT_LE(end - start, 75u);
        EXPECT_TRUE(value.compare(start, 11, "=?gb2312?B?") == 0) << value.substr(start, end - start);
        start = end + 3;
      }
    }
  }
}

TEST(MailMessageTest, BodyAndAttachmentsDecodeToTheirBytesAndNames) {
  // 60 two-character rounds, 240 bytes, plus ".txt".
  Text longName;
  for (int i = 0; i < 60; ++i) longName += "\xB1\xA8\xB8\xE6";  // 报告
  longName += ".txt";
  const struct {
    const char* name;
    Text fileName;
    Text nameReadBack;
    std::string bytes;
    std::size_t step;
  } cases[] = {
      {"empty file", "empty", "empty", "", 100},
      {"all byte values in odd pieces", "data.bin", "data.bin", AllBytes(3), 7},
      {"one line's worth", "57", "57", std::string(57, '\0'), 57},
      {"one byte over a line", "58", "58", std::string(58, '\xFF'), 1},
      {"dots that begin lines", "dots.txt", "dots.txt", ".\r\n..\r\n.\n.\r\n.", 3},
      {"gbk name", "\xB1\xA8\xB8\xE6.txt", "\xB1\xA8\xB8\xE6.txt", "\xB1\xA8\xB8\xE6", 100},
      {"long gbk name", longName, longName, "x", 100},
      {"quote and backslash", "a\"b\\c.txt", "a\"b\\c.txt", "q", 100},
      {"line breaks in the name", "a\r\nContent-Type: text/html\r\n.txt", "a  Content-Type: text/html  .txt",
       "n", 100},
      {"larger than a chunk", "big", "big", AllBytes(1200), 100000},
  };
  // The body has a line holding only a dot, which must survive unchanged.
  MailContent content = Content("files", "first line\r\n.\r\nlast");
  for (const auto& c : cases) content.attachments.push_back({c.fileName, MemoryReader{c.bytes, c.step}});
  const std::string message = WriteMail(content);
  const Parsed parsed = Parse(message);
  ASSERT_TRUE(parsed.wellFormed) << parsed.why;
  // One text part, then one part per attachment in the order given.
  ASSERT_EQ(parsed.parts.size(), std::size(cases) + 1);
  EXPECT_EQ(parsed.parts[0].headers.at("Content-Type"), "text/plain; charset=gb2312");
  EXPECT_EQ(parsed.parts[0].bytes, "first line\r\n.\r\nlast");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Part& part = parsed.parts[i + 1];
    // Exactly Content-Type, Content-Disposition and Content-Transfer-Encoding; the CRLFs in a name
    // must not add a header.
    EXPECT_EQ(part.headers.size(), 3u);
    EXPECT_EQ(part.headers.at("Content-Type"), "application/octet-stream");
    EXPECT_EQ(FileName(part), cases[i].nameReadBack);
    EXPECT_TRUE(part.bytes == cases[i].bytes)
        << part.bytes.size() << " bytes read back of " << cases[i].bytes.size();
  }
  // As written, no line begins with a dot, whatever the inputs held.
  EXPECT_EQ(message.find("\n."), std::string::npos);
}

TEST(MailMessageTest, AttachmentsAreReadInChunksAsTheMessageIsPulled) {
  // 8 MiB, made up on demand so the whole input is never held in memory.
  constexpr std::size_t kSize = 8 << 20;
  std::size_t largestAsk = 0, given = 0;
  MailContent content = Content();
  content.attachments.push_back({"big", [&](char* buffer, std::size_t size) -> long {
                                   largestAsk = std::max(largestAsk, size);
                                   const std::size_t n = std::min(size, kSize - given);
                                   // Each piece is filled with one value taken from the count
                                   // given so far.
                                   std::fill_n(buffer, n, static_cast<char>(given & 0xFF));
                                   given += n;
                                   return static_cast<long>(n);
                                 }});
  MailMessage message(std::move(content));
  char buffer[1000];
  // The headers come before anything is read.
  ASSERT_EQ(message.Read(buffer, 200), 200u);
  // The first 200 bytes are all header text, so the reader has not been called yet.
  EXPECT_EQ(given, 0u);
  std::size_t total = 200;
  while (const std::size_t n = message.Read(buffer, sizeof buffer)) {
    total += n;
    // What is read runs at most one chunk ahead of what is handed out (base64 adds a third).
    EXPECT_LE(given, total * 3 / 4 + largestAsk) << total;
    // Stops the loop early once the bound fails, rather than pulling the rest of the 8 MiB.
    if (given > total * 3 / 4 + largestAsk) break;
  }
  EXPECT_TRUE(message.complete());
  EXPECT_FALSE(message.failed());
  EXPECT_EQ(given, kSize);
  // No single read asks for more than 256 KiB.
  EXPECT_LE(largestAsk, 256u << 10);
  // The output must exceed the 4/3 growth of the input, with line breaks and headers on top.
  EXPECT_GT(total, kSize * 4 / 3);
}

TEST(MailMessageTest, AReadErrorFailsTheMessage) {
  const struct {
    const char* name;
    long failAt;
  } cases[] = {{"at once", 0}, {"after some bytes", 100}, {"after several chunks", 300000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailContent content = Content();
    content.attachments.push_back({"good", MemoryReader{"fine"}});
    // 512000 bytes in 4096-byte steps, failing once failAt bytes have been handed out.
    content.attachments.push_back({"bad", MemoryReader{AllBytes(2000), 4096, 0, nullptr, c.failAt}});
    content.attachments.push_back({"after", MemoryReader{"never"}});
    MailMessage message(std::move(content));
    char buffer[4096];
    std::string out;
    while (const std::size_t n = message.Read(buffer, sizeof buffer)) out.append(buffer, n);
    EXPECT_TRUE(message.failed());
    EXPECT_FALSE(message.complete());
    // After a failure, each later Read returns 0.
    EXPECT_EQ(message.Read(buffer, sizeof buffer), 0u);  // and stays so
    // The message stops where the error came: the closing boundary is never written.
    EXPECT_EQ(out.find("--=_b--"), std::string::npos);
    // No attachment after the failing one is begun.
    EXPECT_EQ(out.find("filename=\"after\""), std::string::npos);
  }
  // A reader that claims more than it was asked for, and a missing reader, fail as well.
  MailContent content = Content();
  content.attachments.push_back(
      {"liar", [](char*, std::size_t size) { return static_cast<long>(size + 1); }});
  // WriteMail yields an empty string when the message fails.
  EXPECT_EQ(WriteMail(content), "");
  content.attachments.back().read = nullptr;
  EXPECT_EQ(WriteMail(content), "");
}

TEST(MailMessageTest, AddressesDateAndBoundaryCannotBreakTheHeaders) {
  MailContent content = Content();
  content.from = "me@x\r\nBcc: all@y\"\\";
  // 16 bytes, with a NUL at the end.
  content.to = std::string("you@x\nX-Evil: 1\0", 16);
  content.date = "Sun\r\nX-Evil: 2";
  content.boundary = "b\r\nX\"y";
  const Parsed parsed = Parse(WriteMail(content));
  ASSERT_TRUE(parsed.wellFormed) << parsed.why;
  // Date, From, To, Subject, MIME-Version and Content-Type, and nothing else.
  EXPECT_EQ(parsed.headers.size(), 6u);
  EXPECT_EQ(parsed.headers.count("X-Evil") + parsed.headers.count("Bcc"), 0u);
  // CR and LF become blanks; inside the quoted name the quote and backslash get a backslash before
  // them, while the address in angle brackets keeps them as they are.
  EXPECT_EQ(parsed.headers.at("From"), "\"me@x  Bcc: all@y\\\"\\\\\" <me@x  Bcc: all@y\"\\>");
  // CR, LF and the quote are removed from the boundary, not turned into blanks: b\r\nX"y gives
  // bXy.
  EXPECT_EQ(parsed.headers.at("Content-Type"), "multipart/mixed; boundary=\"bXy\"");
  EXPECT_EQ(parsed.parts.size(), 1u);
}

TEST(MailMessageTest, DatesAreWrittenInEnglishInTheGivenZone) {
  const struct {
    // Seconds since 1970 in UTC.
    long long seconds;
    // Zone offset in minutes: -210 is -0330, so 12:49:01 at +0800 becomes 01:19:01.
    int offset;
    const char* text;
  } cases[] = {
      {0, 0, "Thu, 01 Jan 1970 00:00:00 +0000"},
      {1797137341, 480, "Sun, 13 Dec 2026 12:49:01 +0800"},
      {1797137341, -210, "Sun, 13 Dec 2026 01:19:01 -0330"},
      {1709251199, 60, "Fri, 01 Mar 2024 00:59:59 +0100"},
      {1709251199, 0, "Thu, 29 Feb 2024 23:59:59 +0000"},
      {-1, 0, "Wed, 31 Dec 1969 23:59:59 +0000"},
      {951782400, -330, "Mon, 28 Feb 2000 18:30:00 -0530"},
      {253401940799, 0, "Mon, 27 Dec 9999 19:59:59 +0000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MailDate(c.seconds, c.offset), c.text) << c.seconds << " " << c.offset;
  // Out of range: still four digits of year, and a well-formed zone.
  for (const long long seconds : {-(1LL << 62), 1LL << 62}) {
    const Text text = MailDate(seconds, 1 << 30);
    EXPECT_EQ(text.size(), 31u) << text;
  }
}

TEST(MailMessageTest, BoundariesDifferAndHoldOnlyAllowedBytes) {
  const std::string a = MailBoundary(), b = MailBoundary();
  EXPECT_NE(a, b);
  for (const std::string& boundary : {a, b}) {
    // 70 is the boundary length limit of RFC 2046.
    EXPECT_GE(boundary.size(), 20u);
    EXPECT_LE(boundary.size(), 70u);
    for (const char c : boundary)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '=' || c == '_');
  }
}

TEST(MailMessageTest, DotStuffingDoublesOnlyDotsThatBeginALine) {
  const struct {
    std::vector<std::string> chunks;
    std::string sent;
  } cases[] = {
      {{".a\r\n.\r\nb.c\r\n..\r\n"}, "..a\r\n..\r\nb.c\r\n...\r\n"},
      {{"x\r\n", ".", "y\r", "\n", ".z"}, "x\r\n..y\r\n..z"},
      {{"a", ".b"}, "a.b"},
      {{""}, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    // The first byte counts as a line start, and the flag carries across chunks, so a CRLF split
    // over two chunks still starts a line.
    bool lineStart = true;
    for (const std::string& chunk : c.chunks) AppendDotStuffed(out, chunk, lineStart);
    EXPECT_EQ(out, c.sent);
  }
}

}  // namespace
}  // namespace quarvel
