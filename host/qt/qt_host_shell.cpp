// Shell and registry operations of QtHost.
//
// The registry's default-browser keys are answered from the desktop's own record of its default
// browser (XDG mime-apps lists through GIO); commands are taken apart by the Windows rules and
// started directly, never through a shell.
#include <QDesktopServices>
#include <QUrl>
#include <chrono>

#include "host/posix/command_line.h"
#include "host/posix/gbk_convert.h"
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

}  // namespace quarvel
