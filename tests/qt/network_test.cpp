// QtHost's network operations against real servers on 127.0.0.1: mail through an aiosmtpd
// server, pages through Python's http.server. Both are small scripts in peers/; each test
// starts the servers it needs and stops them again.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/http_rules.h"
#include "host/mail_message.h"
#include "host/posix/gbk_convert.h"
#include "host/qt/http_fetch.h"
#include "host/qt/qt_host.h"
#include "online/notice.h"

namespace quarvel::qt_testing {
namespace {

bool WaitUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > milliseconds) return false;
    QThread::msleep(10);
  }
  return true;
}

std::string S(const QJsonValue& value) {
  return value.toString().toStdString();
}

std::string FromHex(const QJsonValue& value) {
  return QByteArray::fromHex(value.toString().toLatin1()).toStdString();
}

std::string ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

bool WriteAll(const QString& path, const std::string& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) &&
         file.write(bytes.data(), static_cast<qint64>(bytes.size())) == static_cast<qint64>(bytes.size());
}

// A program path (GBK, backslashes) for a file of the test.
Text ProgramPath(const QString& nativePath) {
  return posix::FromNativePath(nativePath.toStdString());
}

std::string AllByteValues() {
  std::string bytes;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// One of the scripts in peers/, run with the system's Python. It prints "PORT <n>" once it
// listens and ends when its standard input closes.
class Peer {
 public:
  Peer(const char* script, const QStringList& arguments) {
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start("/usr/bin/python3",
                   QStringList{QStringLiteral(QUARVEL_TEST_PEERS "/") + script} + arguments);
    QElapsedTimer clock;
    clock.start();
    while (!process_.canReadLine() && clock.elapsed() < 15000 && process_.state() != QProcess::NotRunning) {
      process_.waitForReadyRead(100);
    }
    const QByteArray line = process_.readLine().trimmed();
    if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
  }
  ~Peer() { Stop(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  int port() const { return port_; }
  void Stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

 private:
  QProcess process_;
  int port_ = 0;
};

// A port on 127.0.0.1 held by a socket that does not listen (connections are refused), that
// listens and never accepts (connections open, and the server never says a word), or whose
// queue of connections is kept full (new connections are never answered: the kernel drops their
// first packet, as a firewall that drops packets does).
class LocalSocket {
 public:
  enum Kind { kRefusing, kSilent, kDropping };
  explicit LocalSocket(Kind kind) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (kind != kRefusing && listen(fd_, kind == kDropping ? 0 : 4) != 0)) {
      return;
    }
    for (int i = 0; kind == kDropping && i < 2; ++i) {
      const int filler = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      connect(filler, reinterpret_cast<sockaddr*>(&address), length);
      fillers_.push_back(filler);
    }
    if (kind == kDropping) QThread::msleep(100);  // the fillers' handshakes end
    port_ = ntohs(address.sin_port);
  }
  ~LocalSocket() {
    for (const int fd : fillers_) close(fd);
    close(fd_);
  }
  LocalSocket(const LocalSocket&) = delete;
  // Whether a client has connected to the listening socket.
  bool Connected() const {
    pollfd wait{fd_, POLLIN, 0};
    return poll(&wait, 1, 0) > 0;
  }
  LocalSocket& operator=(const LocalSocket&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  std::vector<int> fillers_;
  int port_ = 0;
};

constexpr char kLogin[] = "feedback@quarvel.test";
constexpr char kPassword[] = "s3cret pass";

// The certificate file that the build's mail client trusts (the servers make it), or "".
const std::string kTrusted = QUARVEL_TEST_SMTP_CA_FILE;

// The aiosmtpd server of peers/smtp_peer.py with its record of events and received mails. It
// offers STARTTLS with the certificate the client trusts, unless it is to be a server without
// TLS.
class MailServer {
 public:
  enum Security { kTls, kNoTls };
  explicit MailServer(const QStringList& options = {}, Security security = kTls)
      : peer_("smtp_peer.py",
              QStringList{"--dir", dir_.path(), "--login", kLogin, "--password", kPassword} +
                  (security == kTls ? QStringList{"--tls-cert", QString::fromStdString(kTrusted)}
                                    : QStringList{}) +
                  options) {}

  int port() const { return peer_.port(); }
  void Stop() { peer_.Stop(); }

  // events.txt: "EHLO <name>", "AUTH <mechanism> accepted|refused", "NOOP", "MAIL <n>", "QUIT".
  std::vector<std::string> Events(const std::string& prefix = "") const {
    std::vector<std::string> events;
    const QString text = QString::fromStdString(ReadAll(dir_.filePath("events.txt")));
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
      if (line.startsWith(QString::fromStdString(prefix))) events.push_back(line.toStdString());
    }
    return events;
  }
  bool WaitForEvents(const std::string& prefix, std::size_t count) const {
    return WaitUntil([&] { return Events(prefix).size() >= count; });
  }
  // The connections that turned to TLS (each greets with EHLO before STARTTLS and after it).
  std::size_t TlsConnections() const {
    std::size_t count = 0;
    for (const std::string& event : Events("EHLO")) count += event.ends_with(" tls");
    return count;
  }
  // The bytes of a mail as the server received them.
  std::string Raw(int number) const { return ReadAll(dir_.filePath(QString("mail-%1.eml").arg(number))); }
  QJsonObject Mail(int number) const {
    return QJsonDocument::fromJson(
               QByteArray::fromStdString(ReadAll(dir_.filePath(QString("mail-%1.json").arg(number)))))
        .object();
  }

 private:
  QTemporaryDir dir_;
  Peer peer_;
};

using Events = std::vector<std::string>;

// The mail tests need the certificate that the build's mail client trusts: the client logs in
// over TLS only.
class NetworkMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kTrusted.empty()) GTEST_SKIP() << "this build names no certificate file for the mail client";
  }
};

TEST_F(NetworkMailTest, ServerIsReachedAndLoginCheckedOnConnect) {
  struct Case {
    const char* name;
    QStringList serverOptions;
    const char* login;
    const char* password;
    bool connects;
    Events logins;  // what the server saw
  };
  const Case cases[] = {
      {"LOGIN offered", {}, kLogin, kPassword, true, {"AUTH LOGIN accepted tls"}},
      {"wrong password", {}, kLogin, "wrong", false, {"AUTH LOGIN refused tls"}},
      {"unknown login", {}, "someone@else", kPassword, false, {"AUTH LOGIN refused tls"}},
      {"PLAIN only", {"--exclude-mechanism", "LOGIN"}, kLogin, kPassword, true, {"AUTH PLAIN accepted tls"}},
      {"PLAIN only, wrong password",
       {"--exclude-mechanism", "LOGIN"},
       kLogin,
       "wrong",
       false,
       {"AUTH PLAIN refused tls"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MailServer server(c.serverOptions);
    ASSERT_NE(server.port(), 0);
    QtHost host;
    EXPECT_EQ(host.SmtpConnect("127.0.0.1", server.port(), c.login, c.password, 5000), c.connects);
    EXPECT_EQ(server.Events("AUTH"), c.logins);
    // A good login is checked by a whole exchange on the open connection.
    EXPECT_EQ(server.Events("NOOP").size(), c.connects ? 1u : 0u);
  }
}

TEST_F(NetworkMailTest, ConnectFailsSoonWithoutAServer) {
  QtHost host;
  {
    LocalSocket refusing(LocalSocket::kRefusing);
    ASSERT_NE(refusing.port(), 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(host.SmtpConnect("127.0.0.1", refusing.port(), kLogin, kPassword, 10000));
    EXPECT_LT(clock.elapsed(), 2000);
  }
  {
    // The connection opens, the greeting never comes: the wait ends with the timeout.
    LocalSocket silent(LocalSocket::kSilent);
    ASSERT_NE(silent.port(), 0);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(host.SmtpConnect("127.0.0.1", silent.port(), kLogin, kPassword, 1000));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 5000);
  }
  EXPECT_NE(host.SmtpSend("subject", "body", "dev@quarvel.test", "user@example.com"), "");
}

// While it lives, the process runs in a German locale (built for the tests), whose day and month
// names differ from English, and in a time zone 3:30 hours behind UTC.
class ForeignClock {
 public:
  ForeignClock() : previousLocale_(std::setlocale(LC_ALL, nullptr)) {
    if (const char* zone = getenv("TZ")) previousZone_ = zone;
    setenv("TZ", "QRV+03:30", 1);
    tzset();
    if (!getenv("LOCPATH")) {
      setenv("LOCPATH", QUARVEL_TEST_LOCALES, 1);
      setPath_ = true;
    }
    german_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~ForeignClock() {
    std::setlocale(LC_ALL, previousLocale_.c_str());
    if (setPath_) unsetenv("LOCPATH");
    if (previousZone_) {
      setenv("TZ", previousZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ForeignClock(const ForeignClock&) = delete;
  ForeignClock& operator=(const ForeignClock&) = delete;
  bool german() const { return german_; }

 private:
  std::string previousLocale_;
  std::optional<std::string> previousZone_;
  bool setPath_ = false;
  bool german_ = false;
};

TEST_F(NetworkMailTest, MailArrivesWithItsHeadersBodyAndAttachmentsIntact) {
  QTemporaryDir files;
  const std::string binary = AllByteValues();
  const std::string report = "报告内容\r\n"_gbk;
  ASSERT_TRUE(WriteAll(files.filePath("data.bin"), binary));
  ASSERT_TRUE(WriteAll(files.filePath("报告.txt"), report));
  MailServer server;
  ASSERT_NE(server.port(), 0);
  ForeignClock clock;
  EXPECT_TRUE(clock.german());
  QtHost host;
  ASSERT_TRUE(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, 5000));
  ASSERT_TRUE(host.SmtpAddAttachment(ProgramPath(files.filePath("data.bin"))));
  ASSERT_TRUE(host.SmtpAddAttachment(ProgramPath(files.filePath("报告.txt"))));

  const Text subject = "意见反馈：搜索“很好用”"_gbk;
  const Text body = "第一行\r\n第二行 ① ×\r\n\r\nlast line, no break"_gbk;
  const std::time_t sent = std::time(nullptr);
  ASSERT_EQ(host.SmtpSend(subject, body, "dev@quarvel.test", "user@example.com"), "");
  QJsonObject mail = server.Mail(1);
  ASSERT_FALSE(mail.isEmpty());
  EXPECT_EQ(S(mail["mechanism"]), "LOGIN");
  EXPECT_EQ(S(mail["mail_from"]), "user@example.com");
  EXPECT_EQ(mail["rcpt_tos"].toArray(), QJsonArray{"dev@quarvel.test"}) << S(mail["rcpt_tos"][0]);
  EXPECT_EQ(S(mail["from"]), R"("user@example.com" <user@example.com>)");
  EXPECT_EQ(S(mail["to"]), "dev@quarvel.test");
  EXPECT_TRUE(mail["cc"].isNull());
  EXPECT_TRUE(S(mail["subject_raw"]).starts_with("=?gb2312?B?")) << S(mail["subject_raw"]);
  EXPECT_EQ(FromHex(mail["subject_hex"]), subject);
  const QString date = mail["date"].toString();
  EXPECT_TRUE(
      QRegularExpression(R"(^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|)"
                         R"(Nov|Dec) \d{4} \d\d:\d\d:\d\d [+-]\d{4}$)")
          .match(date)
          .hasMatch())
      << date.toStdString();
  EXPECT_TRUE(date.endsWith(" -0330")) << date.toStdString();
  EXPECT_NEAR(mail["date_epoch"].toDouble(), static_cast<double>(sent), 5.0) << date.toStdString();
  EXPECT_EQ(S(mail["mime_version"]), "1.0");
  EXPECT_EQ(S(mail["content_type"]), "multipart/mixed");

  const QJsonArray parts = mail["parts"].toArray();
  ASSERT_EQ(parts.size(), 3);
  struct Part {
    const char* type;
    const char* charset;
    const char* disposition;
    std::string fileName;
    std::string bytes;
  };
  const Part expected[] = {{"text/plain", "gb2312", nullptr, "", body},
                           {"application/octet-stream", nullptr, "attachment", "data.bin", binary},
                           {"application/octet-stream", nullptr, "attachment", "报告.txt"_gbk, report}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const QJsonObject part = parts[i].toObject();
    EXPECT_EQ(S(part["type"]), expected[i].type);
    EXPECT_EQ(S(part["charset"]), expected[i].charset ? expected[i].charset : "");
    EXPECT_EQ(S(part["encoding"]), "base64");
    EXPECT_EQ(S(part["disposition"]), expected[i].disposition ? expected[i].disposition : "");
    EXPECT_EQ(FromHex(part["filename_hex"]), expected[i].fileName);
    EXPECT_EQ(FromHex(part["payload_hex"]), expected[i].bytes);
  }
  // Byte for byte what the portable writer makes of the same input, with the date and the
  // boundary that the host chose: every host that uses the writer sends the same mail.
  {
    const std::string raw = server.Raw(1);
    auto valueOf = [&](const std::string& start, const std::string& end) {
      const std::size_t at = raw.find(start);
      return at == std::string::npos
                 ? std::string()
                 : raw.substr(at + start.size(), raw.find(end, at + start.size()) - at - start.size());
    };
    MailContent content{.date = valueOf("Date: ", "\r\n"),
                        .from = "user@example.com",
                        .to = "dev@quarvel.test",
                        .subject = subject,
                        .body = body,
                        .boundary = valueOf("boundary=\"", "\"")};
    EXPECT_EQ(content.date, date.toStdString());
    for (const auto& [name, bytes] :
         {std::pair<Text, std::string>{"data.bin", binary}, {"报告.txt"_gbk, report}}) {
      content.attachments.push_back(
          {name, [bytes, at = std::size_t{0}](char* buffer, std::size_t size) mutable {
             const std::size_t n = std::min(size, bytes.size() - at);
             std::copy_n(bytes.data() + at, n, buffer);
             at += n;
             return static_cast<long>(n);
           }});
    }
    EXPECT_FALSE(content.boundary.empty());
    EXPECT_EQ(raw, WriteMail(std::move(content)));
  }

  // The next mail goes over the same connection, without the cleared attachments; a long
  // subject is split into several encoded words that read back as the whole.
  host.SmtpClearAttachments();
  Text longSubject;
  for (int i = 0; i < 12; ++i) longSubject += "反馈abc，"_gbk;
  ASSERT_EQ(host.SmtpSend(longSubject, "ok", "dev@quarvel.test", "user@example.com"), "");
  mail = server.Mail(2);
  EXPECT_EQ(FromHex(mail["subject_hex"]), longSubject);
  const QStringList words =
      mail["subject_raw"].toString().split(QRegularExpression(R"(\s+)"), Qt::SkipEmptyParts);
  EXPECT_GT(words.size(), 1);
  for (const QString& word : words) EXPECT_LE(word.size(), 75) << word.toStdString();
  EXPECT_EQ(mail["parts"].toArray().size(), 1);
  EXPECT_EQ(server.TlsConnections(), 1u);

  // An ASCII subject stays as it is.
  ASSERT_EQ(host.SmtpSend("Plain subject", "", "dev@quarvel.test", "user@example.com"), "");
  EXPECT_EQ(S(server.Mail(3)["subject_raw"]), "Plain subject");
}

TEST_F(NetworkMailTest, OnlyReadableRegularFilesAreAttached) {
  QTemporaryDir files;
  ASSERT_TRUE(WriteAll(files.filePath("note.txt"), "note"));
  ASSERT_TRUE(QDir(files.path()).mkdir("folder"));
  // A FIFO that nobody writes to: opening it to read would wait for a writer for ever.
  ASSERT_EQ(mkfifo(files.filePath("fifo").toLocal8Bit().constData(), 0600), 0);
  ASSERT_TRUE(QFile::link("/dev/zero", files.filePath("zero")));
  ASSERT_TRUE(WriteAll(files.filePath("locked.txt"), "locked"));
  ASSERT_TRUE(QFile::setPermissions(files.filePath("locked.txt"), QFileDevice::Permissions()));
  const bool root = geteuid() == 0;  // reads whatever the permissions say
  const std::pair<QString, bool> cases[] = {
      {files.filePath("note.txt"), true}, {files.filePath("missing.txt"), false},
      {files.filePath("folder"), false},  {files.filePath("fifo"), false},
      {files.filePath("zero"), false},    {files.filePath("locked.txt"), root}};
  QtHost host;
  for (const auto& [path, accepted] : cases) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(host.SmtpAddAttachment(ProgramPath(path)), accepted) << path.toStdString();
    EXPECT_LT(clock.elapsed(), 1000);
  }
  host.SmtpClearAttachments();
  ASSERT_TRUE(host.SmtpAddAttachment(ProgramPath(files.filePath("note.txt"))));

  // Only the accepted file goes with the mail.
  MailServer server;
  ASSERT_TRUE(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, 5000));
  ASSERT_EQ(host.SmtpSend("files", "body", "dev@quarvel.test", "user@example.com"), "");
  const QJsonArray parts = server.Mail(1)["parts"].toArray();
  ASSERT_EQ(parts.size(), 2);
  EXPECT_EQ(FromHex(parts[1].toObject()["filename_hex"]), "note.txt");
  EXPECT_EQ(FromHex(parts[1].toObject()["payload_hex"]), "note");

  // A file that became a FIFO after it was added fails the mail, at once, and nothing is sent.
  ASSERT_TRUE(WriteAll(files.filePath("changing"), "x"));
  ASSERT_TRUE(host.SmtpAddAttachment(ProgramPath(files.filePath("changing"))));
  ASSERT_TRUE(QFile::remove(files.filePath("changing")));
  ASSERT_EQ(mkfifo(files.filePath("changing").toLocal8Bit().constData(), 0600), 0);
  QElapsedTimer clock;
  clock.start();
  EXPECT_NE(host.SmtpSend("files", "body", "dev@quarvel.test", "user@example.com"), "");
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(server.Events("MAIL").size(), 1u);
}

TEST_F(NetworkMailTest, SendDescribesRefusalsAndLostServers) {
  MailServer server({"--refuse-recipient", "nobody@quarvel.test"});
  QtHost host;
  ASSERT_TRUE(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, 5000));
  const Text refused = host.SmtpSend("subject", "body", "nobody@quarvel.test", "user@example.com");
  EXPECT_NE(refused.find("550"), Text::npos) << refused;
  EXPECT_NE(refused.find("No such user"), Text::npos) << refused;
  EXPECT_EQ(server.Events("AUTH").size(), 1u);  // a refusal is not tried again
  // The session recovers from the refusal.
  EXPECT_EQ(host.SmtpSend("subject", "body", "dev@quarvel.test", "user@example.com"), "");

  server.Stop();
  const Text lost = host.SmtpSend("subject", "body", "dev@quarvel.test", "user@example.com");
  EXPECT_NE(lost, "");
}

TEST_F(NetworkMailTest, ConnectionIsReopenedAfterTheServerDroppedIt) {
  MailServer server({"--idle-timeout", "0.5"});
  QtHost host;
  ASSERT_TRUE(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, 5000));
  QThread::msleep(1500);
  EXPECT_EQ(host.SmtpSend("subject", "body", "dev@quarvel.test", "user@example.com"), "");
  EXPECT_EQ(server.TlsConnections(), 2u);
  EXPECT_EQ(server.Events("AUTH"), (Events{"AUTH LOGIN accepted tls", "AUTH LOGIN accepted tls"}));
}

TEST_F(NetworkMailTest, QuitEndsEachConnection) {
  MailServer server;
  ASSERT_NE(server.port(), 0);
  {
    QtHost host;
    ASSERT_TRUE(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, 5000));
    // Connecting again ends the first connection.
    ASSERT_TRUE(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, 5000));
    EXPECT_TRUE(server.WaitForEvents("QUIT", 1));
    EXPECT_EQ(server.TlsConnections(), 2u);
    EXPECT_EQ(server.Events("NOOP").size(), 2u);
    EXPECT_EQ(server.Events("QUIT").size(), 1u);
    host.SmtpDisconnect();
    EXPECT_TRUE(server.WaitForEvents("QUIT", 2));
    host.SmtpDisconnect();  // nothing left to close

    // So does the end of the host.
    ASSERT_TRUE(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, 5000));
  }
  EXPECT_TRUE(server.WaitForEvents("QUIT", 3));
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.ends_with(end);
}

TEST_F(NetworkMailTest, TheLoginIsSentOverTlsOnly) {
  {
    MailServer server;
    ASSERT_NE(server.port(), 0);
    QtHost host;
    ASSERT_TRUE(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, 5000));
    const Events greetings = server.Events("EHLO");
    ASSERT_EQ(greetings.size(), 2u);
    EXPECT_TRUE(EndsWith(greetings[0], " clear")) << greetings[0];
    EXPECT_TRUE(EndsWith(greetings[1], " tls")) << greetings[1];
    EXPECT_EQ(server.Events("AUTH"), Events{"AUTH LOGIN accepted tls"});
    EXPECT_EQ(host.SmtpSend("over TLS", "body", "dev@quarvel.test", "user@example.com"), "");
    EXPECT_TRUE(server.WaitForEvents("MAIL", 1));
    EXPECT_EQ(server.Mail(1)["subject_raw"].toString(), "over TLS");
  }
  // A certificate nobody vouches for, and a server that offers no STARTTLS at all (as when
  // someone on the way strips it from the server's reply): nothing of the account or the
  // message reaches them.
  QTemporaryDir elsewhere;
  const struct {
    const char* name;
    QStringList options;
    bool plainAllowed;  // the build logs in without TLS where the server has none
  } cases[] = {
      {"untrusted certificate", {"--tls-cert", elsewhere.filePath("self-signed.pem")}, false},
      {"no STARTTLS", {}, QUARVEL_TEST_SMTP_ALLOW_PLAIN != 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MailServer server(c.options, MailServer::kNoTls);
    ASSERT_NE(server.port(), 0);
    QtHost host;
    EXPECT_EQ(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, 5000), c.plainAllowed);
    const Text sent = host.SmtpSend("subject", "body", "dev@quarvel.test", "user@example.com");
    if (c.plainAllowed) {
      EXPECT_EQ(sent, "");
      continue;
    }
    EXPECT_NE(sent, "");
    EXPECT_FALSE(server.Events("EHLO").empty());
    EXPECT_EQ(server.Events("AUTH"), Events{});
    EXPECT_EQ(server.Events("MAIL"), Events{});
  }
}

// Bounds each step by the timeout: a port that never answers the connection, a server that
// never greets, and one that stops reading in the middle of the message.
TEST_F(NetworkMailTest, EveryStepEndsWithinTheTimeout) {
  constexpr int kTimeoutMs = 2000;
  {
    LocalSocket dropping(LocalSocket::kDropping);
    ASSERT_NE(dropping.port(), 0);
    QtHost host;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(host.SmtpConnect("127.0.0.1", dropping.port(), kLogin, kPassword, kTimeoutMs));
    EXPECT_GE(clock.elapsed(), kTimeoutMs - 100);
    EXPECT_LT(clock.elapsed(), kTimeoutMs * 3);
  }
  {
    LocalSocket silent(LocalSocket::kSilent);
    ASSERT_NE(silent.port(), 0);
    QtHost host;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(host.SmtpConnect("127.0.0.1", silent.port(), kLogin, kPassword, kTimeoutMs));
    EXPECT_GE(clock.elapsed(), kTimeoutMs - 100);
    EXPECT_LT(clock.elapsed(), kTimeoutMs * 3);
  }
  {
    // More than the kernel's buffers hold on both sides of the connection.
    QTemporaryDir files;
    const QString big = files.filePath("big.bin");
    {
      QFile file(big);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_TRUE(file.resize(64 << 20));
    }
    MailServer server({"--stall-data"});
    ASSERT_NE(server.port(), 0);
    QtHost host;
    ASSERT_TRUE(host.SmtpConnect("127.0.0.1", server.port(), kLogin, kPassword, kTimeoutMs));
    ASSERT_TRUE(host.SmtpAddAttachment(ProgramPath(big)));
    QElapsedTimer clock;
    clock.start();
    EXPECT_NE(host.SmtpSend("subject", "body", "dev@quarvel.test", "user@example.com"), "");
    EXPECT_EQ(server.Events("DATA"), Events{"DATA stalled"});
    // The upload may run for a while before the buffers are full; then it ends within the
    // timeout.
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(server.Events("MAIL"), Events{});
  }
}

// The http.server of peers/http_peer.py with its log of requests.
class WebServer {
 public:
  explicit WebServer(const std::string& body)
      : written_(WriteAll(dir_.filePath("body"), body)),
        peer_("http_peer.py", {"--body", dir_.filePath("body"), "--log", dir_.filePath("requests.jsonl")}) {}

  int port() const { return written_ ? peer_.port() : 0; }
  Text Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port()) + path; }
  std::vector<QJsonObject> Requests() const {
    std::vector<QJsonObject> requests;
    for (const QByteArray& line :
         QByteArray::fromStdString(ReadAll(dir_.filePath("requests.jsonl"))).split('\n')) {
      if (!line.isEmpty()) requests.push_back(QJsonDocument::fromJson(line).object());
    }
    return requests;
  }

 private:
  QTemporaryDir dir_;
  bool written_;
  Peer peer_;
};

const std::string kPage =
    "<html>"_gbk + std::string(1, '\0') + "谷歌搜索：“①”"_gbk + AllByteValues() + "\r\n";

TEST(NetworkHttpTest, GetReturnsTheBodyBytesAndAsksLikeAnOldBrowser) {
  WebServer server(kPage);
  ASSERT_NE(server.port(), 0);
  QtHost host;
  EXPECT_EQ(host.HttpGet(server.Url("/data")), kPage);

  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(S(requests[0]["request"]), "GET /data HTTP/1.0");
  std::vector<std::pair<QString, QString>> headers;
  for (const QJsonValue& header : requests[0]["headers"].toArray()) {
    headers.emplace_back(header.toArray()[0].toString(), header.toArray()[1].toString());
  }
  const auto has = [&](const QString& name, const QString& value) {
    return std::count(headers.begin(), headers.end(), std::pair{name, value}) == 1;
  };
  EXPECT_TRUE(has("Accept", "*/*"));
  EXPECT_TRUE(has("User-Agent", "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"));
}

TEST(NetworkHttpTest, FailuresGiveEmptyBytes) {
  WebServer server(kPage);
  ASSERT_NE(server.port(), 0);
  LocalSocket refusing(LocalSocket::kRefusing);
  ASSERT_NE(refusing.port(), 0);
  const std::pair<const char*, Text> cases[] = {
      {"not found", server.Url("/missing")},
      {"refused", "http://127.0.0.1:" + std::to_string(refusing.port()) + "/data"},
  };
  QtHost host;
  for (const auto& [name, url] : cases) {
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(host.HttpGet(url), "") << name;
    EXPECT_LT(clock.elapsed(), 5000) << name;
  }
}

TEST(NetworkHttpTest, OnlyWebAddressesAndBodiesOfUpTo4MBAreFetched) {
  WebServer server(kPage);
  ASSERT_NE(server.port(), 0);
  QTemporaryDir dir;
  ASSERT_TRUE(WriteAll(dir.filePath("secret"), "local secret"));
  const std::string secret = QUrl::fromLocalFile(dir.filePath("secret")).toString().toStdString();
  constexpr int kLimit = 4 * 1024 * 1024;
  const struct {
    const char* name;
    Text url;
    Bytes body;
  } cases[] = {
      {"a local file", secret, ""},
      {"a redirect to a local file", server.Url("/redirect?" + secret), ""},
      {"a redirect to another scheme", server.Url("/redirect?ftp://127.0.0.1:1/x"), ""},
      {"another scheme", "ftp://127.0.0.1:" + std::to_string(server.port()) + "/data", ""},
      {"a redirect to a web page", server.Url("/redirect?/data"), kPage},
      {"4 MB announced", server.Url("/size/" + std::to_string(kLimit)), Bytes(kLimit, 'x')},
      {"4 MB unannounced", server.Url("/stream/" + std::to_string(kLimit)), Bytes(kLimit, 'x')},
      {"one byte more, announced", server.Url("/size/" + std::to_string(kLimit + 1)), ""},
      {"one byte more, unannounced", server.Url("/stream/" + std::to_string(kLimit + 1)), ""},
      {"64 MB unannounced", server.Url("/stream/" + std::to_string(64 * 1024 * 1024)), ""},
  };
  QtHost host;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes body = host.HttpGet(c.url);
    EXPECT_EQ(body.size(), c.body.size());
    EXPECT_TRUE(body == c.body);
  }
}

TEST(NetworkHttpTest, AServerThatTricklesItsBytesIsGivenUpOnWithinTheTotalBound) {
  WebServer server(kPage);
  ASSERT_NE(server.port(), 0);
  QtHost host;
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(host.HttpGet(server.Url("/trickle")), "");
  // The 300 bytes would take a minute; no pause between them is long.
  EXPECT_GE(clock.elapsed(), kHttpTotalTimeoutMs - 1000);
  EXPECT_LT(clock.elapsed(), kHttpTotalTimeoutMs + 5000);
}

// libcurl with some options refused, as an older one refuses those it does not know.
std::vector<CURLoption> refusedOptions;
CURLcode RefusingSetopt(CURL* handle, CURLoption option, ...) {
  va_list arguments;
  va_start(arguments, option);
  CURLcode result = CURLE_UNKNOWN_OPTION;
  const auto set = Curl()->easy_setopt;
  if (std::find(refusedOptions.begin(), refusedOptions.end(), option) != refusedOptions.end())
    result = CURLE_UNKNOWN_OPTION;
  else if (option < CURLOPTTYPE_OBJECTPOINT)
    result = set(handle, option, va_arg(arguments, long));
  else if (option >= CURLOPTTYPE_OFF_T && option < CURLOPTTYPE_BLOB)
    result = set(handle, option, va_arg(arguments, curl_off_t));
  else
    result = set(handle, option, va_arg(arguments, void*));
  va_end(arguments);
  return result;
}

TEST(NetworkHttpTest, ALibcurlThatCannotBeGivenTheWebOnlyRuleFetchesNothing) {
  WebServer server(kPage);
  ASSERT_NE(server.port(), 0);
  ASSERT_NE(Curl(), nullptr);
  CurlLibrary curl = *Curl();
  curl.easy_setopt = &RefusingSetopt;
  const auto named = {CURLOPT_PROTOCOLS_STR, CURLOPT_REDIR_PROTOCOLS_STR};
  const auto bitmask = {static_cast<CURLoption>(CURLOPTTYPE_LONG + 181),
                        static_cast<CURLoption>(CURLOPTTYPE_LONG + 182)};

  // Before 7.85: the older form of the rule holds, redirects included (an FTP listener that
  // never greets would otherwise be connected to).
  refusedOptions = named;
  LocalSocket ftp(LocalSocket::kSilent);
  ASSERT_NE(ftp.port(), 0);
  EXPECT_EQ(FetchPage(curl, server.Url("/data")), kPage);
  EXPECT_EQ(FetchPage(curl, server.Url("/redirect?ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/x")),
            "");
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(server.Requests().size(), 2u);

  // Neither form, or any other rule refused: no request at all.
  for (const std::vector<CURLoption>& refused :
       {std::vector<CURLoption>(named), std::vector<CURLoption>{CURLOPT_TIMEOUT_MS},
        std::vector<CURLoption>{CURLOPT_MAXFILESIZE_LARGE}}) {
    refusedOptions = refused;
    if (refused.size() == 2) refusedOptions.insert(refusedOptions.end(), bitmask.begin(), bitmask.end());
    EXPECT_EQ(FetchPage(curl, server.Url("/data")), "");
  }
  EXPECT_EQ(server.Requests().size(), 2u);
  refusedOptions.clear();
}

// The notice's fetch against a real server: the worker fetches, the interface thread waits.
TEST(NetworkHttpTest, FetchBlockCutsTheNoticeOutOfAServedPageAndGivesUpOnAServerThatNeverAnswers) {
  const Bytes page = "<html><head><meta charset=gb2312></head><body>“热门”[联机信息开始]"_gbk +
                     "[广告文本开始]新品①\r\n<b>x</b>[广告文本结束][联机信息结束]</body></html>"_gbk;
  WebServer server(page);
  ASSERT_NE(server.port(), 0);
  LocalSocket silent(LocalSocket::kSilent);  // accepts connections and never says a word
  ASSERT_NE(silent.port(), 0);
  QtHost host;
  Program program(host);
  auto pair = std::make_shared<FetchPair>();
  const Text s = "[联机信息开始]"_gbk, e = "[联机信息结束]"_gbk;
  const Text notice = "[广告文本开始]新品①\r\n<b>x</b>[广告文本结束]"_gbk;
  EXPECT_EQ(FetchBlock(program, pair, server.Url("/data"), s, e), notice);
  EXPECT_EQ(FetchBlock(program, pair, server.Url("/echo/no-markers"), s, e), "");
  EXPECT_EQ(FetchBlock(program, pair, server.Url("/missing"), s, e), "");

  // The wait ends after 10 s with the text a fetch of this pair stored last; the worker goes on.
  EXPECT_EQ(FetchBlock(program, pair, server.Url("/data"), s, e), notice);
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(FetchBlock(program, pair, "http://127.0.0.1:" + std::to_string(silent.port()) + "/notice", s, e),
            notice);
  EXPECT_GE(clock.elapsed(), 9500);
  EXPECT_LT(clock.elapsed(), 20000);
  EXPECT_EQ(server.Requests().size(), 4u);
}

TEST(NetworkHttpTest, WorkerThreadsFetchAtTheSameTime) {
  WebServer server(kPage);
  ASSERT_NE(server.port(), 0);
  QtHost host;
  constexpr int kThreads = 8, kRounds = 4;
  std::vector<std::vector<Bytes>> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string path =
            round % 2 ? "/data" : "/echo/t" + std::to_string(t) + "r" + std::to_string(round);
        results[t].push_back(host.HttpGet(server.Url(path)));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string expected = round % 2 ? kPage : "t" + std::to_string(t) + "r" + std::to_string(round);
      EXPECT_EQ(results[t][round], expected) << "thread " << t << " round " << round;
    }
  }
  EXPECT_EQ(server.Requests().size(), static_cast<std::size_t>(kThreads * kRounds));
}

}  // namespace
}  // namespace quarvel::qt_testing
