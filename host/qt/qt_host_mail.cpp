// Mail operations of QtHost: SMTP through libcurl, with the message written by the portable
// mail writer (host/mail_message.h) and uploaded as it is written.
//
// SmtpConnect opens the connection, logs in and sends NOOP: a complete exchange, so that an
// unreachable server or a refused login shows at once. The connection then stays in the cache of
// the session's curl handle and SmtpSend reuses it; when the server has dropped it meanwhile,
// curl opens a new one with the same settings. Cleaning the handle up sends QUIT.
//
// The login never travels in clear text: the connection turns to TLS (STARTTLS) before the
// login, and the server's certificate is checked as for any TLS connection. A server that does
// not offer STARTTLS, or whose certificate fails the check, is not logged in to at all. Only a
// build configured with QUARVEL_SMTP_ALLOW_PLAIN (for a server that has no TLS) logs in to
// such a server in clear text.
//
// No step waits for ever: opening the connection and the whole login (greeting, EHLO, STARTTLS,
// AUTH) must end within the timeout, each later reply must come within it, and the upload of
// the message fails once no byte went out for as long.
//
// curl prefers PLAIN to LOGIN when a server offers both, while the program logs in with LOGIN
// where it can; so LOGIN is asked for first and PLAIN only when the server's EHLO reply did not
// name LOGIN.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/mail_message.h"
#include "host/posix/gbk_convert.h"
#include "host/qt/curl_library.h"
#include "host/qt/qt_host.h"
#include "host/text.h"

namespace quarvel {
namespace {

constexpr const char* kLoginFirst = "AUTH=LOGIN";
constexpr const char* kLoginFallback = "AUTH=PLAIN";

struct MailSession {
  bool configured = false;  // SmtpConnect has been called
  std::string url;
  Text login, password;
  long timeoutMs = 0;
  CURL* handle = nullptr;                // holds the open connection
  std::vector<std::string> attachments;  // native paths

  // Filled by the debug callback while a transfer runs.
  std::string replyLines;  // lines of the reply being read
  std::string refusal;     // the last reply that refused something (4xx, 5xx)
  bool offersAuth = false;
  bool offersLogin = false;
  char error[CURL_ERROR_SIZE] = {};

  MailSession() = default;
  MailSession(const MailSession&) = delete;
  MailSession& operator=(const MailSession&) = delete;
  ~MailSession() { Close(); }

  void Close() {
    if (handle) Curl()->easy_cleanup(handle);  // sends QUIT
    handle = nullptr;
  }
  void StartTransfer() {
    replyLines.clear();
    refusal.clear();
    error[0] = '\0';
  }
};

MailSession& SessionIn(std::shared_ptr<void>& state) {
  if (!state) state = std::make_shared<MailSession>();
  return *static_cast<MailSession*>(state.get());
}

std::string Upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// Notes one line of the server's reply: keeps the last refusal for error texts and the
// mechanisms named in the EHLO reply ("250-AUTH LOGIN PLAIN", or the old "250-AUTH=LOGIN").
void NoteReplyLine(MailSession& session, std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return;
  if (line.size() > 8 && line.starts_with("250") && (line[3] == '-' || line[3] == ' ')) {
    const std::string capability = Upper(line.substr(4));
    if (capability.starts_with("AUTH ") || capability.starts_with("AUTH=")) {
      session.offersAuth = true;
      std::string mechanism;
      for (std::size_t i = 5; i <= capability.size(); ++i) {
        if (i == capability.size() || capability[i] == ' ') {
          if (mechanism == "LOGIN") session.offersLogin = true;
          mechanism.clear();
        } else {
          mechanism += capability[i];
        }
      }
    }
  }
  if (!session.replyLines.empty()) session.replyLines += ' ';
  session.replyLines += line;
  const bool continues = line.size() >= 4 && line[3] == '-';
  if (!continues) {
    if (line[0] == '4' || line[0] == '5') session.refusal = session.replyLines;
    session.replyLines.clear();
  }
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* context) {
  if (type != CURLINFO_HEADER_IN) return 0;
  auto& session = *static_cast<MailSession*>(context);
  std::size_t start = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      NoteReplyLine(session, std::string(data + start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < size) NoteReplyLine(session, std::string(data + start, size - start));
  return 0;
}

size_t Discard(char*, size_t size, size_t count, void*) {
  return size * count;
}

// A handle for the session's server with the given login options.
CURL* OpenHandle(const CurlLibrary& curl, MailSession& session, const char* loginOptions) {
  CURL* handle = curl.easy_init();
  if (!handle) return nullptr;
  // Each reply is awaited for up to the timeout (curl counts in whole seconds here). curl's
  // connect timeout covers the whole login: the connection itself, the greeting, EHLO,
  // STARTTLS and AUTH; a login that has not ended within one timeout has stalled somewhere.
  const long replySeconds = (session.timeoutMs + 999) / 1000;
  curl.easy_setopt(handle, CURLOPT_URL, session.url.c_str());
  curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "smtp");
#ifdef QUARVEL_SMTP_ALLOW_PLAIN
  curl.easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
#else
  curl.easy_setopt(handle, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
#endif
#ifdef QUARVEL_SMTP_CA_FILE
  // Certificates this build trusts besides the system's (the test build names its own).
  curl.easy_setopt(handle, CURLOPT_CAINFO, QUARVEL_SMTP_CA_FILE);
#endif
  curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, session.timeoutMs);
  curl.easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, replySeconds);
  // A server that stops reading the message (its window stays shut) ends the upload.
  curl.easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl.easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, replySeconds);
  // The connection stays open while the feedback window is; curl must not retire it by age.
  curl.easy_setopt(handle, CURLOPT_MAXAGE_CONN, 24L * 60 * 60);
  if (!session.login.empty()) {
    curl.easy_setopt(handle, CURLOPT_USERNAME, session.login.c_str());
    curl.easy_setopt(handle, CURLOPT_PASSWORD, session.password.c_str());
    curl.easy_setopt(handle, CURLOPT_LOGIN_OPTIONS, loginOptions);
  }
  curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, session.error);
  curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Discard);
  // The debug callback is how the server's replies reach the program; it also keeps curl's
  // own trace off stderr.
  curl.easy_setopt(handle, CURLOPT_DEBUGFUNCTION, &OnDebug);
  curl.easy_setopt(handle, CURLOPT_DEBUGDATA, &session);
  curl.easy_setopt(handle, CURLOPT_VERBOSE, 1L);
  return handle;
}

Text FailureText(const CurlLibrary& curl, const MailSession& session, CURLcode code) {
  Text text = session.error[0] ? session.error : curl.easy_strerror(code);
  if (!session.refusal.empty()) text += " (server: " + session.refusal + ")";
  return text;
}

// Connects and logs in; on success the session's handle holds the connection.
CURLcode Login(const CurlLibrary& curl, MailSession& session) {
  session.Close();
  CURLcode result = CURLE_OUT_OF_MEMORY;
  for (const char* options : {kLoginFirst, kLoginFallback}) {
    CURL* handle = OpenHandle(curl, session, options);
    if (!handle) return CURLE_OUT_OF_MEMORY;
    session.StartTransfer();
    session.offersAuth = session.offersLogin = false;
    curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "NOOP");
    result = curl.easy_perform(handle);
    curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, nullptr);
    if (result == CURLE_OK) {
      session.handle = handle;
      return result;
    }
    // Keep the failure's text: cleaning up may talk to the server once more (QUIT).
    const std::string error = session.error;
    curl.easy_cleanup(handle);
    std::snprintf(session.error, sizeof session.error, "%s", error.c_str());
    const bool loginNotOffered = result == CURLE_LOGIN_DENIED && session.offersAuth && !session.offersLogin;
    if (!loginNotOffered) break;
  }
  return result;
}

// Opens a file to attach: only a regular file, and never waiting on the way (a FIFO would
// block the open until someone writes to it). -1 when the file cannot be attached.
int OpenAttachment(const std::string& nativePath) {
  const int fd = open(nativePath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

// The attachments of one mail, open while it is sent.
class OpenFiles {
 public:
  OpenFiles() = default;
  OpenFiles(const OpenFiles&) = delete;
  OpenFiles& operator=(const OpenFiles&) = delete;
  ~OpenFiles() {
    for (const int fd : fds_) close(fd);
  }
  void Add(int fd) { fds_.push_back(fd); }

 private:
  std::vector<int> fds_;
};

long ReadFile(int fd, char* buffer, std::size_t size) {
  while (true) {
    const ssize_t n = read(fd, buffer, size);
    if (n >= 0) return static_cast<long>(n);
    if (errno != EINTR) return -1;
  }
}

// The message being sent, and whether curl has asked for any of it.
struct Upload {
  MailMessage message;
  bool pulled = false;
};

// curl's read callback: the next bytes of the message.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* context) {
  auto& upload = *static_cast<Upload*>(context);
  upload.pulled = true;
  const std::size_t n = upload.message.Read(buffer, size * count);
  return upload.message.failed() ? CURL_READFUNC_ABORT : n;
}

// The present time as a Date header shows it, in the local time zone.
Text DateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return MailDate(static_cast<std::int64_t>(now), static_cast<int>(local.tm_gmtoff / 60));
}

std::string BaseName(const std::string& nativePath) {
  const std::size_t slash = nativePath.rfind('/');
  return slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
}

}  // namespace

bool QtHost::SmtpConnect(const Text& server, int port, const Text& login, const Text& password,
                         int timeoutMs) {
  MailSession& session = SessionIn(shellState_);
  session.Close();
  Text oneLine = server;
  for (char& c : oneLine)
    if (c == '\r' || c == '\n') c = ' ';
  const std::string host = posix::GbkToUtf8(oneLine);
  const bool ipv6 = host.find(':') != std::string::npos;
  session.url = "smtp://" + (ipv6 ? "[" + host + "]" : host) + ":" +
                std::to_string(port > 0 && port <= 65535 ? port : 25) + "/";
  session.login = login;
  session.password = password;
  session.timeoutMs = timeoutMs > 0 ? timeoutMs : 30000;
  session.configured = true;
  const CurlLibrary* curl = Curl();
  return curl && Login(*curl, session) == CURLE_OK;
}

void QtHost::SmtpClearAttachments() {
  SessionIn(shellState_).attachments.clear();
}

bool QtHost::SmtpAddAttachment(const Text& path) {
  const std::string nativePath = posix::ToNativePath(path);
  const int fd = OpenAttachment(nativePath);
  if (fd < 0) return false;
  close(fd);
  SessionIn(shellState_).attachments.push_back(nativePath);
  return true;
}

Text QtHost::SmtpSend(const Text& subject, const Text& body, const Text& recipient, const Text& sender) {
  MailSession& session = SessionIn(shellState_);
  if (!session.configured) return "no mail server: SmtpConnect was not called";
  const CurlLibrary* curl = Curl();
  if (!curl) return "libcurl is not available";
  if (!session.handle) {
    const CURLcode result = Login(*curl, session);
    if (result != CURLE_OK) return FailureText(*curl, session, result);
  }

  // The files are opened again: one may have gone, or been replaced, since it was added.
  OpenFiles files;
  MailContent content{.date = DateNow(),
                      .from = sender,
                      .to = recipient,
                      .subject = subject,
                      .body = body,
                      .boundary = MailBoundary()};
  for (const std::string& path : session.attachments) {
    const int fd = OpenAttachment(path);
    if (fd < 0) return "the attachment " + posix::Utf8ToGbk(path) + " cannot be read";
    files.Add(fd);
    content.attachments.push_back({posix::Utf8ToGbk(BaseName(path)), [fd](char* buffer, std::size_t size) {
                                     return ReadFile(fd, buffer, size);
                                   }});
  }
  Upload upload{MailMessage(std::move(content))};

  // The envelope's addresses are those of the headers, on one line.
  auto envelope = [](Text address) {
    for (char& c : address)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
    return "<" + address + ">";
  };
  curl_slist* recipients = curl->slist_append(nullptr, envelope(recipient).c_str());
  const std::string mailFrom = envelope(sender);
  auto send = [&](CURL* handle) {
    curl->easy_setopt(handle, CURLOPT_MAIL_FROM, mailFrom.c_str());
    curl->easy_setopt(handle, CURLOPT_MAIL_RCPT, recipients);
    curl->easy_setopt(handle, CURLOPT_UPLOAD, 1L);
    curl->easy_setopt(handle, CURLOPT_READFUNCTION, &ReadMessage);
    curl->easy_setopt(handle, CURLOPT_READDATA, &upload);
    session.StartTransfer();
    const CURLcode result = curl->easy_perform(handle);
    curl->easy_setopt(handle, CURLOPT_READDATA, nullptr);
    curl->easy_setopt(handle, CURLOPT_READFUNCTION, nullptr);
    curl->easy_setopt(handle, CURLOPT_UPLOAD, 0L);
    curl->easy_setopt(handle, CURLOPT_MAIL_RCPT, nullptr);
    curl->easy_setopt(handle, CURLOPT_MAIL_FROM, nullptr);
    return result;
  };
  CURLcode result = send(session.handle);
  // A server that closed the kept connection meanwhile may have said so first ("421 ... closing"):
  // over TLS, curl then takes the connection for alive, and the first command fails. As long as
  // no byte of the message went out, the server cannot have taken the mail: log in afresh and
  // send it once more. (curl fails a refused sender or recipient with CURLE_SEND_ERROR too; the
  // server's refusal tells that case apart, and it is not tried again.)
  const bool lost = session.refusal.starts_with("421") ||
                    (session.refusal.empty() && (result == CURLE_RECV_ERROR || result == CURLE_SEND_ERROR ||
                                                 result == CURLE_GOT_NOTHING));
  if (lost && !upload.pulled) {
    result = Login(*curl, session);
    if (result == CURLE_OK) result = send(session.handle);
  }
  curl->slist_free_all(recipients);
  if (upload.message.failed()) return "an attachment could not be read";
  return result == CURLE_OK ? Text() : FailureText(*curl, session, result);
}

void QtHost::SmtpDisconnect() {
  if (shellState_) SessionIn(shellState_).Close();
}

}  // namespace quarvel
