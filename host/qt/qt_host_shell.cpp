// Shell, registry and network operations of QtHost.
//
// The registry's default-browser keys are answered from the desktop's own record of its default
// browser (XDG mime-apps lists through GIO); commands are taken apart by the Windows rules and
// started directly, never through a shell.
#include <QDesktopServices>
#include <QUrl>
#include <chrono>

#include "host/posix/command_line.h"
#include "host/posix/gbk_convert.h"
#include "host/qt/curl_library.h"
#include "host/qt/process_start.h"
#include "host/qt/qt_host.h"
#include "host/qt/xdg_browser.h"

namespace quarvel {
namespace {

const std::string kBrowsersKey = "SOFTWARE\\Clients\\StartMenuInternet\\";
const std::string kOpenCommandSuffix = "\\shell\\open\\command\\";

QString ToQString(const std::string& utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace

Text QtHost::ReadRegistryText(const Text& path, const Text& defaultValue) {
  if (path == kBrowsersKey) {
    const auto id = xdg::DefaultBrowserId();
    return id ? posix::Utf8ToGbk(*id) : defaultValue;
  }
  if (path.size() > kBrowsersKey.size() + kOpenCommandSuffix.size() && path.starts_with(kBrowsersKey) &&
      path.ends_with(kOpenCommandSuffix)) {
    const Text name =
        path.substr(kBrowsersKey.size(), path.size() - kBrowsersKey.size() - kOpenCommandSuffix.size());
    const auto command = xdg::BrowserCommand(posix::GbkToUtf8(name));
    return command ? posix::Utf8ToGbk(*command) : defaultValue;
  }
  return defaultValue;
}

bool QtHost::RunProgram(const Text& commandLine, bool wait, ShowMode) {
  const auto command = posix::ParseCommandLine(
      posix::GbkToUtf8(commandLine),
      [](const std::string& candidate) { return xdg::FindProgram(candidate).has_value(); });
  if (!command) return false;
  const std::optional<StartedProcess> process =
      StartProcess(*xdg::FindProgram(command->program), command->arguments);
  if (!process) return false;
  if (wait) {
    process->WaitForEnd();
    return true;
  }
  // A browser that is running already hands the address over to its first copy and ends; a
  // new one keeps running. Waiting for that, up to a second, makes the pages of one search
  // arrive in the order they were opened, and the next start find the browser ready.
  process->WaitForEnd(std::chrono::milliseconds(1000));
  return true;
}

void QtHost::ShellOpen(const Text& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(ToQString(posix::ToNativePath(path))));
}

namespace {

// The largest body a fetch takes; a larger one counts as a failure.
constexpr std::size_t kMaxBody = 4 * 1024 * 1024;

struct Body {
  Bytes bytes;
  bool tooLarge = false;
};

// Keeps no state of the host: a worker may still be in here while the program ends.
Bytes FetchPage(const Text& url) {
  const CurlLibrary* curl = Curl();
  CURL* handle = curl ? curl->easy_init() : nullptr;
  if (!handle) return {};
  Body body;
  const std::string address = posix::GbkToUtf8(url);
  curl_slist* headers = curl->slist_append(nullptr, "Accept: */*");
  curl->easy_setopt(handle, CURLOPT_URL, address.c_str());
  curl->easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
  curl->easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  curl->easy_setopt(handle, CURLOPT_USERAGENT, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)");
  curl->easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl->easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
  curl->easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  curl->easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 30L);
  // A server that stops sending would otherwise hold the fetching thread for ever.
  curl->easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl->easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, 60L);
  // Addresses come from the network: web pages only, wherever a redirect points. libcurl
  // would otherwise read file: addresses and a dozen other kinds.
  curl->easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  // A server that announces too much is refused at once; one that sends too much without
  // saying so is cut off by the writer below.
  curl->easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBody));
  curl->easy_setopt(handle, CURLOPT_WRITEDATA, &body);
  using Writer = size_t (*)(char*, size_t, size_t, void*);
  const Writer write = [](char* data, size_t size, size_t count, void* out) -> size_t {
    Body& body = *static_cast<Body*>(out);
    const size_t n = size * count;
    if (body.bytes.size() + n > kMaxBody) {
      body.tooLarge = true;
      return 0;  // ends the transfer with an error
    }
    body.bytes.append(data, n);
    return n;
  };
  curl->easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
  const CURLcode result = curl->easy_perform(handle);
  curl->slist_free_all(headers);
  curl->easy_cleanup(handle);
  if (result != CURLE_OK || body.tooLarge) return {};
  return std::move(body.bytes);
}

}  // namespace

Bytes QtHost::HttpGet(const Text& url) {
  return FetchPage(url);
}

std::function<Bytes(const Text&)> QtHost::HttpGetRoutine() {
  return FetchPage;
}

}  // namespace quarvel
