#pragma once
// Whether the program can open its windows at all. Without a display Qt aborts with a message
// about platform plugins that tells a user nothing; the program says what is wrong instead.
#include <functional>
#include <string>
#include <vector>

namespace quarvel {

struct DisplayEnvironment {
  // The value of an environment variable, or nullptr when it is not set.
  std::function<const char*(const char*)> variable;
  // Whether a file (the socket of a local X server) exists.
  std::function<bool(const std::string&)> exists;
};

// "" when a display is there (or Qt was told explicitly which platform to use), else one line
// for the user saying why the program cannot start.
std::string MissingDisplayReason(const DisplayEnvironment& env);

// The same for the real environment of this process.
std::string MissingDisplayReason();

// The arguments to start Qt with: the program's own, with "-platform xcb" added when an X server
// is there (DISPLAY names one) and the user chose no platform (QT_QPA_PLATFORM or a -platform
// argument). In a Wayland session that offers XWayland the program thus runs on the X server,
// where it can place its windows, keep them on top and watch the clipboard. QT_QPA_PLATFORM is
// left alone: the browsers and programs started from here would inherit it. The pointers are
// argv's own and static texts; the list ends with a null pointer, which the count leaves out.
std::vector<char*> QtArguments(const DisplayEnvironment& env, int argc, char** argv);
std::vector<char*> QtArguments(int argc, char** argv);

// One line for standard error on a platform where the program cannot do all it does on X11
// (Wayland: placing its windows, keeping them on top, translucency, watching the clipboard while
// another program has the focus); "" elsewhere.
std::string PlatformLimits(const std::string& platformName);

}  // namespace quarvel
