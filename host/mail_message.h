#pragma once
// The bytes of a feedback mail, the same on every host: headers, the text as a base64
// text/plain part in GB2312 and each attachment as a base64 application/octet-stream part, in
// one multipart/mixed message. The host gives the date text and the boundary (the two things
// that differ between two sends of the same mail), and a reader for each attachment; the
// message is then pulled out in pieces of any size, so an attachment is never held whole in
// memory: only one chunk of it at a time.
//
// No header line carries a CR or LF that came from an input: addresses have theirs (and any
// other control byte) turned into blanks, texts that are not plain ASCII travel as
// "=?gb2312?B?...?=" words, and long headers are folded between such words.
//
// As written, no line of the message begins with a dot (every line begins with a header name,
// a blank, "--" or a base64 digit); still, a client that talks SMTP itself passes what it sends
// through AppendDotStuffed rather than rely on that. libcurl stuffs the data it uploads itself.
// The message does not hold the final ".\r\n" either: ending the DATA is the client's part.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "host/text.h"

namespace quarvel {

// Reads up to size bytes of an attachment into buffer: the count read, 0 at its end, -1 when
// it cannot be read.
using MailReader = std::function<long(char* buffer, std::size_t size)>;

struct MailAttachment {
  Text fileName;  // without its folder
  MailReader read;
};

struct MailContent {
  Text date;  // MailDate()
  Text from;  // the sender's address, also shown as the sender's name
  Text to;    // the recipient's address
  Text subject;
  Text body;
  std::string boundary;  // MailBoundary(); bytes that a boundary may not hold are left out
  std::vector<MailAttachment> attachments;
};

class MailMessage {
 public:
  explicit MailMessage(MailContent content);

  // Copies the next bytes of the message into buffer, at most size: the count copied, 0 once
  // the message is complete or has failed. Reads the attachments as it goes.
  std::size_t Read(char* buffer, std::size_t size);
  // True once an attachment's reader failed: the message cannot be completed, and what was
  // read of it so far must not be sent as a mail.
  bool failed() const { return failed_; }
  // True once every byte of a whole message has been read.
  bool complete() const { return stage_ == Stage::kDone && pending_.size() == sent_ && !failed_; }

 private:
  enum class Stage { kHeaders, kAttachmentHeader, kAttachmentData, kClosing, kDone };
  void Produce();
  void Append(std::string_view bytes);
  void AppendBase64Lines(std::string_view bytes);

  MailContent content_;
  std::string boundary_;
  Stage stage_ = Stage::kHeaders;
  std::size_t attachment_ = 0;
  std::string carry_;      // read attachment bytes not yet encoded (fewer than one line's worth)
  bool firstLine_ = true;  // of the part being written
  std::string pending_;    // written and not yet handed out, from sent_ on
  std::size_t sent_ = 0;
  bool failed_ = false;
};

// The whole message in one string (for small messages and for tests); empty when an
// attachment could not be read.
std::string WriteMail(MailContent content);

// A point in time as a Date header writes it ("Sun, 13 Dec 2026 04:49:01 +0800"), in English:
// the seconds since 1970-01-01 00:00 UTC, shown in the zone offsetMinutes east of UTC.
Text MailDate(std::int64_t utcSeconds, int offsetMinutes);
// A boundary for one message: a fixed prefix and random letters and digits.
std::string MailBoundary();

// "=?gb2312?B?...?=" words, folded onto new lines when there are several, for a text that is
// not printable ASCII; the text as it is otherwise. CR and LF are blanks first.
std::string MailHeaderText(const Text& text);
// Appends chunk to out with each dot that begins a line doubled, as the DATA of SMTP needs.
// lineStart tells whether the chunk begins a line (true before the first chunk) and is left
// telling the same of the next one.
void AppendDotStuffed(std::string& out, std::string_view chunk, bool& lineStart);
// Base64 without line breaks.
std::string MailBase64(std::string_view bytes);

}  // namespace quarvel
