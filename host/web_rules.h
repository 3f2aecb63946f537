#pragma once
// Where the program's HTML views may go, the same on every host. They show local pages that the
// program wrote, partly from what the network sent: such a page may go to web pages, but never
// to another local file, and a window it opens is never made: a web address that the user's
// own click asked for goes to the browser instead. Addresses here are UTF-8.
#include <string>
#include <string_view>

namespace quarvel {

// A local file named as a file: address or as a path ("C:\x", "C:/x", "\\server\x", "/x"):
// the same key for every spelling of the same file (percent escapes decoded, backslashes,
// ASCII letters in lower case, as Windows compares names); "" for anything else.
std::string LocalFileKey(std::string_view address);

// Whether a view that was sent to allowedPage (a local page, or "" when it was sent to a web
// address) may go to the address: a local file only when it is that page, in the view's own
// frame; web pages, and the empty and inline frames that pages build for themselves, anywhere.
bool ViewMayNavigate(std::string_view address, bool mainFrame, std::string_view allowedPage);

// Whether a new window that a page asks for goes to the browser: an http or https address,
// asked for by the user's own click. The window itself is never made.
bool NewWindowGoesToBrowser(std::string_view address, bool userInitiated);

// An address as it is handed on: characters outside printable ASCII percent-encoded byte by
// byte (UTF-8), the rest as it is, so that it crosses to GBK without loss.
std::string EncodedAddress(std::string_view address);

}  // namespace quarvel
