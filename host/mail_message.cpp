/*
 * Builds a MIME multipart mail with a base64 text body and base64 attachments, and hands it out
 * piece by piece. MailMessage is a state machine: Read drains pending_ and, once it is empty,
 * calls Produce for the next stage. The stages are headers and body, then each attachment's
 * header, its data chunk by chunk through its reader, and finally the closing boundary. A whole
 * attachment is never held in memory, and after a reader failure Read returns 0. Free helpers
 * encode header words, dot-stuff lines, format the Date header and draw a random boundary.
 */
#include "host/mail_message.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <utility>

namespace quarvel {
namespace {

constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// 57 is 19 groups of three bytes, so padding can appear only in a part's last line.
constexpr std::size_t kLineBytes = 57;                  // 76 base64 digits a line
constexpr std::size_t kChunkBytes = kLineBytes * 1024;  // read from an attachment at a time
// A plain ASCII text longer than this is encoded too, so that its header can be folded and
// no line comes near the 998 characters that mail allows.
constexpr std::size_t kLongestPlain = 400;
constexpr std::size_t kWordBytes = 45;  // 60 base64 digits, 72 characters with the frame

// Each group of up to three bytes becomes four digits, its 24 bits split into four 6-bit indices.
// Example: "Ma" gives 0x4D6100, indices 19, 22 and 4, and then '=' for the missing third byte:
// "TWE=".
void AppendBase64(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned value = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
    if (n > 1) value |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    if (n > 2) value |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(value >> 18) & 63];
    out += kDigits[(value >> 12) & 63];
    out += n > 1 ? kDigits[(value >> 6) & 63] : '=';
    out += n > 2 ? kDigits[value & 63] : '=';
  }
}

// An address as a header shows it: every control byte (CR and LF among them) a blank.
std::string Address(const Text& text) {
  // Control bytes are replaced rather than removed, so a line break in an address cannot begin a
  // new header line.
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

// The address inside a quoted string.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // Escaping quotes and backslashes keeps the quoted string from closing inside the caller's
    // text.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool StaysPlain(std::string_view text) {
  // Text holding "=?" is encoded even when printable, so a reader cannot take it for an encoded
  // word. So is any byte outside printable ASCII, which covers every GBK byte of 0x80 and above.
  if (text.size() > kLongestPlain || text.find("=?") != std::string_view::npos) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Encoded words of at most kWordBytes bytes each, split between characters, joined by
// separator.
std::string EncodedWords(const Text& text, std::string_view separator) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    // The first character is always taken, and further ones only while the word stays within
    // kWordBytes, so no character is split between words.
    std::size_t end = start + CharLength(text, start);
    while (end < text.size() && end + CharLength(text, end) - start <= kWordBytes)
      end += CharLength(text, end);
    // The caller's separator of CRLF and a blank folds the header between words.
    if (!out.empty()) out += separator;
    out += "=?gb2312?B?";
    AppendBase64(out, std::string_view(text).substr(start, end - start));
    out += "?=";
    start = end;
  }
  return out;
}

Text LineBreaksAsBlanks(Text text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// The bytes a boundary may hold (RFC 2046), at most 70 of them.
std::string CleanBoundary(const std::string& boundary) {
  static constexpr std::string_view kAllowed =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789'()+_,-./:=?";
  std::string out;
  // Disallowed bytes are dropped, not replaced, and only the first 70 allowed ones are kept. An
  // input with none falls back to a fixed boundary.
  for (const char c : boundary)
    if (kAllowed.find(c) != std::string_view::npos && out.size() < 70) out += c;
  return out.empty() ? "=_quarvel" : out;
}

}  // namespace

std::string MailBase64(std::string_view bytes) {
  std::string out;
  // Reserves the exact size: each started group of three bytes yields four digits, so 4 bytes give
  // 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  AppendBase64(out, bytes);
  return out;
}

std::string MailHeaderText(const Text& text) {
  // Line breaks become blanks before the plain test, so a subject cannot add header lines.
  const Text oneLine = LineBreaksAsBlanks(text);
  return StaysPlain(oneLine) ? oneLine : EncodedWords(oneLine, "\r\n ");
}

MailMessage::MailMessage(MailContent content)
    : content_(std::move(content)), boundary_(CleanBoundary(content_.boundary)) {}

void MailMessage::Append(std::string_view bytes) {
  pending_ += bytes;
}

// Whole lines of base64 for bytes, a multiple of kLineBytes long but at the end of a part.
// Lines are separated by CRLF; the CRLF after the last belongs to the boundary that follows.
void MailMessage::AppendBase64Lines(std::string_view bytes) {
  std::string lines;
  for (std::size_t i = 0; i < bytes.size(); i += kLineBytes) {
    // firstLine_ lasts across calls, so a part spread over many chunks gets a CRLF between its
    // lines but none before the first.
    if (!firstLine_) lines += "\r\n";
    firstLine_ = false;
    AppendBase64(lines, bytes.substr(i, kLineBytes));
  }
  Append(lines);
}

void MailMessage::Produce() {
  const std::string delimiter = "\r\n--" + boundary_ + "\r\n";
  switch (stage_) {
    case Stage::kHeaders: {
      const std::string from = Address(content_.from);
      std::string headers = "Date: " + Address(content_.date) + "\r\n";
      headers += "From: " + Quoted(from) + " <" + from + ">\r\n";
      headers += "To: " + Address(content_.to) + "\r\n";
      headers += "Subject: " + MailHeaderText(content_.subject) + "\r\n";
      headers += "MIME-Version: 1.0\r\n";
      headers += "Content-Type: multipart/mixed; boundary=\"" + boundary_ + "\"\r\n\r\n";
      headers += "--" + boundary_ + "\r\n";
      headers += "Content-Type: text/plain; charset=gb2312\r\nContent-Transfer-Encoding: base64\r\n\r\n";
      Append(headers);
      firstLine_ = true;
      AppendBase64Lines(content_.body);
      stage_ = Stage::kAttachmentHeader;
      break;
    }
    case Stage::kAttachmentHeader: {
      // attachment_ counts finished attachments. Once it equals the list size, the closing
      // boundary comes next.
      if (attachment_ == content_.attachments.size()) {
        stage_ = Stage::kClosing;
        break;
      }
      const Text name = LineBreaksAsBlanks(content_.attachments[attachment_].fileName);
      std::string header = delimiter;
      header += "Content-Type: application/octet-stream\r\n";
      header += "Content-Disposition: attachment;\r\n filename=" +
                Quoted(StaysPlain(name) ? name : EncodedWords(name, "\r\n ")) + "\r\n";
      header += "Content-Transfer-Encoding: base64\r\n\r\n";
      Append(header);
      firstLine_ = true;
      carry_.clear();
      stage_ = Stage::kAttachmentData;
      break;
    }
    case Stage::kAttachmentData: {
      const MailReader& read = content_.attachments[attachment_].read;
      const std::size_t had = carry_.size();
      // The buffer grows by a chunk past the carried bytes, the reader fills that tail, and it is
      // then cut back to what was read.
      carry_.resize(had + kChunkBytes);
      const long count = read ? read(carry_.data() + had, kChunkBytes) : -1;
      // A missing reader, a negative count or a count above the request ends the message as
      // failed. Read then returns 0, even for bytes already copied in that call.
      if (count < 0 || static_cast<std::size_t>(count) > kChunkBytes) {
        failed_ = true;
        stage_ = Stage::kDone;
        return;
      }
      carry_.resize(had + static_cast<std::size_t>(count));
      if (count == 0) {  // the end: what is left, padded
        AppendBase64Lines(carry_);
        ++attachment_;
        stage_ = Stage::kAttachmentHeader;
      } else {
        // Only whole 57-byte lines are encoded in mid-stream, so no padding appears inside the
        // data. Example: 100 bytes in carry_ encode 57 and keep 43 for the next chunk.
        const std::size_t whole = carry_.size() / kLineBytes * kLineBytes;
        AppendBase64Lines(std::string_view(carry_).substr(0, whole));
        carry_.erase(0, whole);
      }
      break;
    }
    case Stage::kClosing:
      // The leading CRLF ends the last base64 line, since AppendBase64Lines writes none after it.
      Append("\r\n--" + boundary_ + "--\r\n");
      stage_ = Stage::kDone;
      break;
    case Stage::kDone:
      break;
  }
}

std::size_t MailMessage::Read(char* buffer, std::size_t size) {
  std::size_t copied = 0;
  while (copied < size && !failed_) {
    if (sent_ == pending_.size()) {
      if (stage_ == Stage::kDone) break;
      // A Produce may append nothing, as when kAttachmentHeader passes to kClosing. The loop
      // therefore goes on until bytes appear or kDone is reached.
      pending_.clear();
      sent_ = 0;
      Produce();
      continue;
    }
    const std::size_t n = std::min(size - copied, pending_.size() - sent_);
    std::copy_n(pending_.data() + sent_, n, buffer + copied);
    sent_ += n;
    copied += n;
  }
  return failed_ ? 0 : copied;
}

void AppendDotStuffed(std::string& out, std::string_view chunk, bool& lineStart) {
  for (const char c : chunk) {
    // A '.' that opens a line gets a second one in front. lineStart carries across calls, so a
    // line split between chunks is handled too.
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
}

std::string WriteMail(MailContent content) {
  MailMessage message(std::move(content));
  std::string out;
  char buffer[16384];
  while (const std::size_t n = message.Read(buffer, sizeof buffer)) out.append(buffer, n);
  // A failure discards everything, so the caller gets an empty string and never a truncated mail.
  return message.failed() ? std::string() : out;
}

Text MailDate(std::int64_t utcSeconds, int offsetMinutes) {
  static constexpr const char* kDays[] = {"Thu", "Fri", "Sat", "Sun",
                                          "Mon", "Tue", "Wed"};  // from 1970-01-01
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Keeps the offset within the four HHMM digits.
  offsetMinutes = std::clamp(offsetMinutes, -(99 * 60 + 59), 99 * 60 + 59);
  // Years 1 to 9999: the four digits the header has room for.
  utcSeconds = std::clamp<std::int64_t>(utcSeconds, -62135596800 + 100 * 3600, 253402300799 - 100 * 3600);
  // The bounds stay 100 hours inside years 1 to 9999, more than any clamped offset can move, so
  // local time also has four-digit years.
  const std::int64_t local = utcSeconds + std::int64_t{offsetMinutes} * 60;
  std::int64_t days = local / 86400, seconds = local % 86400;
  // Division truncates toward zero, so a negative time borrows a day: -1 second gives day -1 at
  // 86399 seconds, 23:59:59.
  if (seconds < 0) {
    seconds += 86400;
    --days;
  }
  // Day 0, 1970-01-01, is a Thursday, first in kDays; day -1 gives ((-1 % 7) + 7) % 7 = 6, a
  // Wednesday.
  const int weekday = static_cast<int>(((days % 7) + 7) % 7);
  // The civil date of a day count (Howard Hinnant's days_from_civil, inverted).
  const std::int64_t z = days + 719468;
  // Eras of 400 years (146097 days) counted from March, so the leap day falls at the end of a
  // year. Example: day 0 gives z 719468, era 4, dayOfYear 306 and mp 10, which is 1 January 1970.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t mp = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so its values 10 and 11 are January and February, and those
  // belong to the following year.
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const int offset = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[80];
  std::snprintf(text, sizeof text, "%s, %02d %s %04lld %02d:%02d:%02d %c%02d%02d", kDays[weekday], day,
                kMonths[month - 1], year, static_cast<int>(seconds / 3600),
                static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60),
                offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

std::string MailBoundary() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  // Mixes two random_device draws with the steady clock for the seed.
  std::mt19937_64 random(
      (static_cast<std::uint64_t>(device()) << 32) ^ device() ^
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // The "=_" prefix cannot occur in base64 text, whose digits exclude '_', so the boundary can
  // never match an encoded line.
  std::string boundary = "=_quarvel_";
  // The modulo uses sizeof minus one so that the terminating NUL is never chosen.
  for (int i = 0; i < 28; ++i) boundary += kLetters[random() % (sizeof kLetters - 1)];
  return boundary;
}

}  // namespace quarvel
