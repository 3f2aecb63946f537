#pragma once
// HTML views on Windows: the system's web control (the WebBrowser object of Internet Explorer),
// in-place active as a child of the view's own window and as large as it. It is made when the
// view first gets an address, which loads the control's libraries then and not at every start.
//
// The pages shown are local files that the program wrote, partly from what the network sent:
// the view goes only to the page it was sent to and to web pages (host/web_rules.h); a window
// that a page opens is never made, and a web address the user clicked goes to the browser;
// scripts' errors and dialogs are silent; the control shows no context menu.
#include <windows.h>

#include <ole2.h>

#include <functional>
#include <memory>
#include <string>

struct IOleObject;
struct IWebBrowser2;
struct IOleInPlaceActiveObject;

namespace quarvel::win32 {

class WebSite;

class WebView {
 public:
  // The control as a child of parent; nullptr when the system cannot make it (the parent then
  // stays as it was). newWindow receives the addresses that go to the browser, in UTF-8 with
  // everything outside printable ASCII percent-encoded.
  static std::unique_ptr<WebView> Create(HWND parent, std::function<void(const std::string&)> newWindow);
  ~WebView();
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;

  // Goes to a local page (a path or a file: address) or a web address; "" shows an empty page.
  void Show(const std::wstring& address);
  // Fills the parent's client area again, after the parent changed its size.
  void Fit();
  HWND parent() const { return parent_; }

  // The control's event sink (DWebBrowserEvents2), as the control calls it, and the control.
  IDispatch* events() const;
  IWebBrowser2* browser() const { return browser_; }
  // What the control asked for last before going somewhere, and whether it was let go there.
  struct Navigation {
    std::string address;
    bool mainFrame = false;
    bool allowed = false;
  };
  const Navigation& lastNavigation() const { return last_; }
  // How many of the objects through which the controls reach the program are alive: each goes
  // once its control has let go of it.
  static int LiveSites();

 private:
  friend class WebSite;
  friend bool TranslateWebViewKey(MSG& msg);
  WebView() = default;
  bool IsTopFrame(IDispatch* frame) const;

  HWND parent_ = nullptr;
  std::function<void(const std::string&)> newWindow_;
  WebSite* site_ = nullptr;
  IOleObject* object_ = nullptr;
  IWebBrowser2* browser_ = nullptr;
  IOleInPlaceActiveObject* active_ = nullptr;
  unsigned long cookie_ = 0;  // of the event connection
  std::string allowedPage_;   // UTF-8; "" when the view was sent to a web address
  Navigation last_;
};

// Hands a keyboard message aimed at a web control to the control first (Enter, Tab, Ctrl+V in
// a page's fields); true when the control took it and it must not be dispatched.
bool TranslateWebViewKey(MSG& msg);

}  // namespace quarvel::win32
