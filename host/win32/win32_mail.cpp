// Mail operations of Win32Host: SMTP over Winsock, TLS with SChannel, the message from the
// portable mail writer.
//
// SmtpConnect connects and logs in: greeting, EHLO, STARTTLS when the server offers it (the
// server's certificate checked against the server's name), EHLO again, then AUTH LOGIN when
// offered, otherwise AUTH PLAIN. Neither the login nor the mail travels in clear text: a server
// without STARTTLS is given no AUTH and no mail at all, unless the build allows it. Each reply,
// the connection and the TLS handshake included, is awaited for at most the time-out
// SmtpConnect was given.
//
// The connection then stays open for SmtpSend; when the server dropped it meanwhile, SmtpSend
// connects and logs in again once.

// Winsock 2 before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/mail_message.h"
#include "host/win32/gbk936.h"
#include "host/win32/win32_host.h"

namespace quarvel::win32 {
namespace {

// The login and the mail go to a server without TLS only where the build allows it.
#ifdef QUARVEL_SMTP_ALLOW_PLAIN
constexpr bool kClearText = true;
#else
constexpr bool kClearText = false;
#endif

// A server's reply lines may be long, but not without end.
constexpr std::size_t kMaxReplyBytes = 64 * 1024;

// SChannel and the certificate functions, loaded with the first TLS connection.
struct Tls {
  PSecurityFunctionTableW sspi = nullptr;
  decltype(&CertGetCertificateChain) GetChain = nullptr;
  decltype(&CertVerifyCertificateChainPolicy) VerifyPolicy = nullptr;
  decltype(&CertFreeCertificateChain) FreeChain = nullptr;
  decltype(&CertFreeCertificateContext) FreeCertificate = nullptr;
};

template <typename F>
bool Load(HMODULE module, const char* name, F& f) {
  f = module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
  return f != nullptr;
}

const Tls* TlsLibrary() {
  static const Tls* const library = []() -> const Tls* {
    static Tls t;
    HMODULE security = LoadLibraryW(L"secur32.dll");
    HMODULE crypt = LoadLibraryW(L"crypt32.dll");
    INIT_SECURITY_INTERFACE_W init = nullptr;
    if (!Load(security, "InitSecurityInterfaceW", init)) return nullptr;
    t.sspi = init();
    const bool ok = t.sspi && Load(crypt, "CertGetCertificateChain", t.GetChain) &&
                    Load(crypt, "CertVerifyCertificateChainPolicy", t.VerifyPolicy) &&
                    Load(crypt, "CertFreeCertificateChain", t.FreeChain) &&
                    Load(crypt, "CertFreeCertificateContext", t.FreeCertificate);
    return ok ? &t : nullptr;
  }();
  return library;
}

class Deadline {
 public:
  explicit Deadline(int ms) : end_(GetTickCount64() + static_cast<ULONGLONG>(std::max(ms, 0))) {}
  int Left() const {
    const ULONGLONG now = GetTickCount64();
    return now >= end_ ? 0 : static_cast<int>(end_ - now);
  }

 private:
  ULONGLONG end_;
};

}  // namespace

// One connection to the server, plain or turned to TLS.
class MailConnection {
 public:
  explicit MailConnection(int timeoutMs) : timeoutMs_(timeoutMs) {}
  ~MailConnection() { Close(); }
  MailConnection(const MailConnection&) = delete;
  MailConnection& operator=(const MailConnection&) = delete;

  const std::string& error() const { return error_; }
  bool tls() const { return tls_ != nullptr; }

  bool Open(const std::wstring& host, int port) {
    const Deadline deadline(timeoutMs_);
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(host.c_str(), std::to_wstring(port).c_str(), &hints, &found) != 0 || !found)
      return Fail("the server's name was not found");
    for (ADDRINFOW* a = found; a && socket_ == INVALID_SOCKET; a = a->ai_next) {
      SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
      if (s == INVALID_SOCKET) continue;
      u_long nonBlocking = 1;
      ioctlsocket(s, FIONBIO, &nonBlocking);
      bool connected = connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) == 0;
      if (!connected && WSAGetLastError() == WSAEWOULDBLOCK) {
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(s, &writable);
        FD_SET(s, &failed);
        timeval wait = Wait(deadline.Left());
        int error = 0, size = sizeof error;
        connected = select(0, nullptr, &writable, &failed, &wait) == 1 && FD_ISSET(s, &writable) &&
                    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) == 0 &&
                    error == 0;
      }
      if (!connected) {
        closesocket(s);
        continue;
      }
      nonBlocking = 0;
      ioctlsocket(s, FIONBIO, &nonBlocking);
      // A server that stops reading holds a send for at most the time-out.
      const DWORD sendTimeout = static_cast<DWORD>(timeoutMs_);
      setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&sendTimeout), sizeof sendTimeout);
      socket_ = s;
    }
    FreeAddrInfoW(found);
    return socket_ != INVALID_SOCKET || Fail("the server could not be reached");
  }

  // Reads one reply, all of its lines; its code, or 0 when none came in time.
  int Reply(std::string& text) {
    const Deadline deadline(timeoutMs_);
    text.clear();
    for (;;) {
      std::size_t end;
      while ((end = plain_.find('\n')) == std::string::npos) {
        if (plain_.size() + text.size() > kMaxReplyBytes) return Fail("the server's reply is too long"), 0;
        if (!Fill(deadline)) return 0;
      }
      std::string line = plain_.substr(0, end);
      plain_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!text.empty()) text += ' ';
      text += line;
      if (line.size() < 3 ||
          !std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; }))
        return Fail("the server does not speak SMTP: " + line), 0;
      if (line.size() == 3 || line[3] != '-') return std::stoi(line.substr(0, 3));
      if (text.size() > kMaxReplyBytes) return Fail("the server's reply is too long"), 0;
    }
  }

  bool Send(std::string_view bytes) {
    if (!tls_) return SendRaw(bytes);
    while (!bytes.empty()) {
      const std::size_t n = std::min<std::size_t>(bytes.size(), sizes_.cbMaximumMessage);
      std::string record(sizes_.cbHeader + n + sizes_.cbTrailer, '\0');
      std::memcpy(record.data() + sizes_.cbHeader, bytes.data(), n);
      SecBuffer parts[4] = {{sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                            {static_cast<unsigned long>(n), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
                            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + n},
                            {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
      if (tls_->sspi->EncryptMessage(&context_, 0, &desc, 0) != SEC_E_OK) return Fail("TLS failed");
      if (!SendRaw(
              std::string_view(record.data(), parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer)))
        return false;
      bytes.remove_prefix(n);
    }
    return true;
  }

  // Turns the connection to TLS, the server's certificate checked against its name.
  bool StartTls(const std::wstring& host) {
    tls_ = TlsLibrary();
    if (!tls_) return Fail("TLS is not available on this system");
    const Deadline deadline(timeoutMs_);
    SCHANNEL_CRED settings{};
    settings.dwVersion = SCHANNEL_CRED_VERSION;
    // The certificate is checked below, against the name and the system's trusted roots.
    settings.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    if (tls_->sspi->AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                              SECPKG_CRED_OUTBOUND, nullptr, &settings, nullptr, nullptr,
                                              &credentials_, nullptr) != SEC_E_OK)
      return Fail("TLS is not available on this system");
    haveCredentials_ = true;
    const DWORD wanted = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                         ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
    std::wstring target = host;
    bool first = true;
    // Nothing may come between the server's yes to STARTTLS and the handshake: bytes there were
    // not sent under TLS, and must not be read as if they were.
    if (!plain_.empty()) return Fail("the server sent more than its answer to STARTTLS");
    std::string raw;
    for (;;) {
      if (!first && raw.empty() && !ReceiveRaw(raw, deadline)) return false;
      SecBuffer in[2] = {{static_cast<unsigned long>(raw.size()), SECBUFFER_TOKEN, raw.data()},
                         {0, SECBUFFER_EMPTY, nullptr}};
      SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
      SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in}, outDesc{SECBUFFER_VERSION, 1, out};
      unsigned long attributes = 0;
      const SECURITY_STATUS status = tls_->sspi->InitializeSecurityContextW(
          &credentials_, first ? nullptr : &context_, target.data(), wanted, 0, 0, first ? nullptr : &inDesc,
          0, &context_, &outDesc, &attributes, nullptr);
      if (first) haveContext_ = true;
      first = false;
      if (out[0].pvBuffer) {
        const bool sent = out[0].cbBuffer == 0 ||
                          SendRaw(std::string_view(static_cast<char*>(out[0].pvBuffer), out[0].cbBuffer));
        tls_->sspi->FreeContextBuffer(out[0].pvBuffer);
        if (!sent) return false;
      }
      if (status == SEC_E_INCOMPLETE_MESSAGE) {
        if (!ReceiveRaw(raw, deadline)) return false;
        continue;
      }
      if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0)
        raw.erase(0, raw.size() - in[1].cbBuffer);
      else
        raw.clear();
      if (status == SEC_E_OK) break;
      if (status != SEC_I_CONTINUE_NEEDED) return Fail("the TLS handshake failed");
    }
    encrypted_ = std::move(raw);
    if (!CertificateFits(host)) return false;
    if (tls_->sspi->QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK)
      return Fail("the TLS handshake failed");
    return true;
  }

  void Close() {
    if (tls_ && haveContext_) tls_->sspi->DeleteSecurityContext(&context_);
    if (tls_ && haveCredentials_) tls_->sspi->FreeCredentialsHandle(&credentials_);
    haveContext_ = haveCredentials_ = false;
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }

 private:
  bool Fail(std::string text) {
    error_ = std::move(text);
    return false;
  }

  static timeval Wait(int ms) { return timeval{ms / 1000, (ms % 1000) * 1000}; }

  bool SendRaw(std::string_view bytes) {
    while (!bytes.empty()) {
      const int n =
          send(socket_, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)), 0);
      if (n <= 0) return Fail("the connection to the server broke off");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Appends what the server sends next to out, waiting until the deadline at most.
  bool ReceiveRaw(std::string& out, const Deadline& deadline) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval wait = Wait(deadline.Left());
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) return Fail("the server did not answer in time");
    char buffer[16 * 1024];
    const int n = recv(socket_, buffer, sizeof buffer, 0);
    if (n <= 0) return Fail("the server closed the connection");
    out.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  // Adds the next text from the server to plain_.
  bool Fill(const Deadline& deadline) {
    if (!tls_) return ReceiveRaw(plain_, deadline);
    for (;;) {
      if (!encrypted_.empty()) {
        SecBuffer parts[4] = {
            {static_cast<unsigned long>(encrypted_.size()), SECBUFFER_DATA, encrypted_.data()},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
        const SECURITY_STATUS status = tls_->sspi->DecryptMessage(&context_, &desc, 0, nullptr);
        if (status == SEC_E_OK) {
          std::string extra;
          bool got = false;
          for (const SecBuffer& b : parts) {
            if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0) {
              plain_.append(static_cast<char*>(b.pvBuffer), b.cbBuffer);
              got = true;
            } else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0) {
              extra.assign(encrypted_.data() + encrypted_.size() - b.cbBuffer, b.cbBuffer);
            }
          }
          encrypted_ = std::move(extra);
          if (got) return true;
          continue;
        }
        if (status == SEC_I_CONTEXT_EXPIRED) return Fail("the server closed the connection");
        if (status != SEC_E_INCOMPLETE_MESSAGE) return Fail("TLS failed");
      }
      if (!ReceiveRaw(encrypted_, deadline)) return false;
    }
  }

  bool CertificateFits(const std::wstring& host) {
    PCCERT_CONTEXT certificate = nullptr;
    if (tls_->sspi->QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate) !=
            SEC_E_OK ||
        !certificate)
      return Fail("the server showed no certificate");
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    LPSTR serverUse[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = serverUse;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    bool fits = false;
    if (tls_->GetChain(nullptr, certificate, nullptr, certificate->hCertStore, &para, 0, nullptr, &chain)) {
      HTTPSPolicyCallbackData https{};
      https.cbStruct = sizeof https;
      https.dwAuthType = AUTHTYPE_SERVER;
      https.pwszServerName = const_cast<wchar_t*>(host.c_str());
      CERT_CHAIN_POLICY_PARA policy{};
      policy.cbSize = sizeof policy;
      policy.pvExtraPolicyPara = &https;
      CERT_CHAIN_POLICY_STATUS status{};
      status.cbSize = sizeof status;
      fits = tls_->VerifyPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0;
      tls_->FreeChain(chain);
    }
    tls_->FreeCertificate(certificate);
    return fits || Fail("the server's certificate is not trusted for its name");
  }

  int timeoutMs_;
  SOCKET socket_ = INVALID_SOCKET;
  const Tls* tls_ = nullptr;
  CredHandle credentials_{};
  CtxtHandle context_{};
  bool haveCredentials_ = false, haveContext_ = false;
  SecPkgContext_StreamSizes sizes_{};
  std::string encrypted_;  // received from the server, not yet decrypted
  std::string plain_;      // the server's text, not yet read as replies
  std::string error_;
};

namespace {

struct Capabilities {
  bool startTls = false;
  bool login = false;
};

// The extensions an EHLO reply names ("250-STARTTLS", "250-AUTH LOGIN PLAIN", "250-AUTH=LOGIN").
Capabilities ReadCapabilities(const std::string& reply) {
  Capabilities c;
  std::string upper = reply;
  for (char& ch : upper)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  // The reply's lines are joined with blanks, each starting with "250-" or "250 ".
  std::size_t at = 0;
  while ((at = upper.find("250", at)) != std::string::npos) {
    const std::size_t start = at + 4;
    std::size_t end = upper.find(" 250", start);
    if (end == std::string::npos) end = upper.size();
    const std::string line = upper.substr(start, end - start);
    if (line == "STARTTLS") c.startTls = true;
    if (line.starts_with("AUTH ") || line.starts_with("AUTH=")) {
      const std::string mechanisms = " " + line.substr(5) + " ";
      if (mechanisms.find(" LOGIN ") != std::string::npos) c.login = true;
    }
    at = end;
  }
  return c;
}

std::string LocalName() {
  char name[256] = {};
  if (gethostname(name, sizeof name) != 0 || !name[0]) return "localhost";
  return name;
}

// An address for a header or an envelope command stays on its line.
Text OneLine(Text text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

Text DateNow() {
  TIME_ZONE_INFORMATION zone{};
  long bias = 0;
  switch (GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_DAYLIGHT:
      bias = zone.Bias + zone.DaylightBias;
      break;
    case TIME_ZONE_ID_INVALID:
      break;
    default:
      bias = zone.Bias + zone.StandardBias;
  }
  return MailDate(static_cast<std::int64_t>(std::time(nullptr)), static_cast<int>(-bias));
}

}  // namespace

struct MailSession {
  bool configured = false;
  std::wstring server;
  int port = 25;
  Text login, password;
  int timeoutMs = 30000;
  std::unique_ptr<MailConnection> connection;
  std::vector<std::wstring> attachments;
  std::string error;

  // Connects and logs in; on success connection holds the connection.
  bool Login() {
    connection.reset();
    auto c = std::make_unique<MailConnection>(timeoutMs);
    std::string reply;
    const auto refused = [&](const std::string& what) {
      error = what + (reply.empty() ? "" : " (server: " + reply + ")");
      return false;
    };
    const auto broken = [&] {
      error = c->error();
      return false;
    };
    if (!c->Open(server, port)) return broken();
    int code = c->Reply(reply);
    if (code == 0) return broken();
    if (code != 220) return refused("the server refused the connection");
    const std::string hello = "EHLO " + LocalName() + "\r\n";
    if (!c->Send(hello) || (code = c->Reply(reply)) == 0) return broken();
    if (code != 250) return refused("EHLO was refused");
    Capabilities offered = ReadCapabilities(reply);
    if (offered.startTls) {
      if (!c->Send("STARTTLS\r\n") || (code = c->Reply(reply)) == 0) return broken();
      if (code != 220) return refused("STARTTLS was refused");
      if (!c->StartTls(server)) return broken();
      if (!c->Send(hello) || (code = c->Reply(reply)) == 0) return broken();
      if (code != 250) return refused("EHLO was refused");
      offered = ReadCapabilities(reply);
    }
    if (!c->tls() && !kClearText) {
      reply.clear();
      return refused("the server offers no TLS, and nothing is sent to it in clear text");
    }
    if (!login.empty()) {
      if (offered.login) {
        if (!c->Send("AUTH LOGIN\r\n") || (code = c->Reply(reply)) == 0) return broken();
        if (code != 334) return refused("the login was refused");
        if (!c->Send(MailBase64(login) + "\r\n") || (code = c->Reply(reply)) == 0) return broken();
        if (code != 334) return refused("the login was refused");
        if (!c->Send(MailBase64(password) + "\r\n") || (code = c->Reply(reply)) == 0) return broken();
      } else {
        const std::string plain = std::string(1, '\0') + login + std::string(1, '\0') + password;
        if (!c->Send("AUTH PLAIN " + MailBase64(plain) + "\r\n") || (code = c->Reply(reply)) == 0)
          return broken();
      }
      if (code != 235) return refused("the login was refused");
    }
    connection = std::move(c);
    return true;
  }

  // Sends one command and reads its reply; false (with error) when the reply is not of the
  // expected code, or none came (then broken tells so too).
  bool Command(const std::string& line, std::initializer_list<int> expected, bool* broken = nullptr) {
    std::string reply;
    int code = 0;
    if (connection->Send(line + "\r\n")) code = connection->Reply(reply);
    if (broken) *broken = code == 0;
    if (code == 0) return (error = connection->error()), false;
    if (std::find(expected.begin(), expected.end(), code) == expected.end())
      return (error = "the server refused " + line.substr(0, line.find(':')) + " (server: " + reply + ")"),
             false;
    return true;
  }

  Text Send(const Text& subject, const Text& body, const Text& to, const Text& from) {
    if (!configured) return "no mail server: SmtpConnect was not called";
    // Each attachment is opened before the server hears of the mail; they are read as the
    // message goes out.
    std::vector<std::unique_ptr<void, decltype(&CloseHandle)>> files;
    MailContent content{DateNow(), from, to, subject, body, MailBoundary(), {}};
    for (const std::wstring& path : attachments) {
      HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
      if (file == INVALID_HANDLE_VALUE) return "an attachment could not be read";
      files.emplace_back(file, &CloseHandle);
      // The name without its folder, cut in wide characters: a GBK trail byte may be a backslash.
      content.attachments.push_back({FromWide(path.substr(path.find_last_of(L"\\/") + 1)),
                                     [file](char* buffer, std::size_t size) -> long {
                                       DWORD read = 0;
                                       if (!ReadFile(file, buffer, static_cast<DWORD>(size), &read, nullptr))
                                         return -1;
                                       return static_cast<long>(read);
                                     }});
    }
    // A connection the server has closed meanwhile is made anew, once.
    bool fresh = !connection;
    if (fresh && !Login()) return error;
    bool broken = false;
    if (!Command("MAIL FROM:<" + from + ">", {250}, &broken)) {
      if (fresh || !broken || !Login() || !Command("MAIL FROM:<" + from + ">", {250})) return Drop();
    }
    if (!Command("RCPT TO:<" + to + ">", {250, 251}) || !Command("DATA", {354})) return Drop();

    MailMessage message(std::move(content));
    std::vector<char> chunk(64 * 1024);
    std::string data;
    bool lineStart = true;
    for (;;) {
      const std::size_t n = message.Read(chunk.data(), chunk.size());
      if (n == 0) break;
      data.clear();
      AppendDotStuffed(data, std::string_view(chunk.data(), n), lineStart);
      if (!connection->Send(data)) {
        error = connection->error();
        return Drop();
      }
    }
    if (message.failed() || !message.complete()) {
      // Ending the connection without the final dot: the server drops what it was given.
      error = "an attachment could not be read";
      return Drop();
    }
    if (!Command(lineStart ? "." : "\r\n.", {250})) return Drop();
    return {};
  }

  // Gives up the connection after a failed mail (the server may be anywhere in its dialogue; the
  // next mail starts afresh) and returns the failure's text.
  Text Drop() {
    connection.reset();
    return error;
  }

  void Quit() {
    if (connection) {
      std::string reply;
      if (connection->Send("QUIT\r\n")) connection->Reply(reply);
    }
    connection.reset();
  }
};

namespace {

MailSession& SessionIn(std::shared_ptr<MailSession>& session) {
  if (!session) {
    // Winsock for the program's life: sockets of a later mail need it again.
    static const bool started = [] {
      WSADATA data;
      return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
    session = std::make_shared<MailSession>();
  }
  return *session;
}

}  // namespace

bool Win32Host::SmtpConnect(const Text& server, int port, const Text& login, const Text& password,
                            int timeoutMs) {
  MailSession& session = SessionIn(mail_);
  session.Quit();
  session.server = ToWide(OneLine(server));
  session.port = port > 0 && port <= 65535 ? port : 25;
  session.login = login;
  session.password = password;
  session.timeoutMs = timeoutMs > 0 ? timeoutMs : 30000;
  session.configured = true;
  return session.Login();
}

void Win32Host::SmtpClearAttachments() {
  SessionIn(mail_).attachments.clear();
}

bool Win32Host::SmtpAddAttachment(const Text& path) {
  const std::wstring wide = ToWide(path);
  // A file the system can read from its start: no folder, device or pipe.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool regular = GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
                       !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  CloseHandle(file);
  if (!regular) return false;
  SessionIn(mail_).attachments.push_back(wide);
  return true;
}

Text Win32Host::SmtpSend(const Text& subject, const Text& body, const Text& recipient, const Text& sender) {
  return SessionIn(mail_).Send(subject, body, OneLine(recipient), OneLine(sender));
}

void Win32Host::SmtpDisconnect() {
  if (mail_) mail_->Quit();
}

}  // namespace quarvel::win32
