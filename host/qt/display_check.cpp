/*
 * Decides from environment variables and the X socket directory whether Qt can reach a display,
 * and builds the argument list Qt starts with. All checks go through a DisplayEnvironment, whose
 * variable lookup and file test the parameterless overloads bind to getenv and stat. LocalSocket
 * turns a DISPLAY value into its socket path, which serves both to report a display that names no
 * server and to decide whether "-platform xcb" is added.
 */
#include "host/qt/display_check.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace quarvel {
namespace {

bool IsSet(const char* value) {
  return value != nullptr && *value != '\0';
}

// The socket of the local X server for a display name such as ":0", ":1.0" or "unix:2"; ""
// when the name points elsewhere (another host, as with ssh forwarding) and cannot be checked.
std::string LocalSocket(const std::string& display) {
  // The last colon splits host from display number. For "unix:2" the host is "unix" and the result
  // is "/tmp/.X11-unix/X2". For ":1.0" the digits stop at the dot, giving X1. For "remote:0" the
  // result is "".
  const auto colon = display.rfind(':');
  if (colon == std::string::npos) return "";
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return "";
  std::string number;
  for (std::size_t i = colon + 1; i < display.size() && display[i] >= '0' && display[i] <= '9'; ++i)
    number += display[i];
  if (number.empty()) return "";
  return "/tmp/.X11-unix/X" + number;
}

}  // namespace

std::string MissingDisplayReason(const DisplayEnvironment& env) {
  // An explicit platform choice or a Wayland display is accepted without any further check.
  if (IsSet(env.variable("QT_QPA_PLATFORM"))) return "";
  if (IsSet(env.variable("WAYLAND_DISPLAY"))) return "";
  const char* display = env.variable("DISPLAY");
  if (!IsSet(display))
    return "quarvel: no graphical display found; start Quarvel from a desktop session (DISPLAY is not set).";
  const std::string socket = LocalSocket(display);
  // An empty socket path (a remote or unparsable name) is not checked. Only a local name whose
  // socket file is absent fails.
  if (!socket.empty() && !env.exists(socket))
    return std::string(
               "quarvel: no graphical display found; start Quarvel from a desktop session (DISPLAY=") +
           display + " names no running X server).";
  return "";
}

namespace {

DisplayEnvironment ProcessEnvironment() {
  return {[](const char* name) -> const char* { return std::getenv(name); },
          [](const std::string& path) {
            struct stat st {};
            return ::stat(path.c_str(), &st) == 0;
          }};
}

bool XServerNamed(const DisplayEnvironment& env) {
  const char* display = env.variable("DISPLAY");
  if (!IsSet(display)) return false;
  const std::string socket = LocalSocket(display);
  // A display that cannot be checked counts as an X server.
  return socket.empty() || env.exists(socket);
}

}  // namespace

std::string MissingDisplayReason() {
  return MissingDisplayReason(ProcessEnvironment());
}

std::vector<char*> QtArguments(const DisplayEnvironment& env, int argc, char** argv) {
  // Static arrays, because the returned vector keeps pointers to them after this call returns.
  static char platformOption[] = "-platform";
  static char xcb[] = "xcb";
  std::vector<char*> args(argv, argv + argc);
  bool chosen = IsSet(env.variable("QT_QPA_PLATFORM"));
  for (int i = 1; i < argc && !chosen; ++i)
    chosen = std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0;
  if (!chosen && XServerNamed(env)) {
    // Inserted right after the program name, so ["quarvel", "--show"] becomes ["quarvel",
    // "-platform", "xcb", "--show"]. With argc 0 the pair goes at the front.
    args.insert(args.begin() + (argc > 0 ? 1 : 0), {platformOption, xcb});
  }
  // The trailing null is counted in size(), so main passes size() - 1 to Qt.
  args.push_back(nullptr);
  return args;
}

std::vector<char*> QtArguments(int argc, char** argv) {
  return QtArguments(ProcessEnvironment(), argc, argv);
}

std::string PlatformLimits(const std::string& platformName) {
  // rfind with position 0 is a prefix test: "wayland-egl" matches, while "xcb" does not.
  if (platformName.rfind("wayland", 0) != 0) return "";
  return "quarvel: running on Wayland without an X server: the window cannot place itself at the lower "
         "right, stay on top or be translucent, and clipboard watching sees nothing while another program "
         "has the focus.";
}

}  // namespace quarvel
