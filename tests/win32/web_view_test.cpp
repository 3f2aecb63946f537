// HTML views on Windows (run under Wine by the tests; Wine on Debian has no engine to draw
// pages with, so what is checked is the control's life and what it is let do): the control made
// when the view first has an address, sized with its view, told where it goes, and let go of at
// the window's end; its events keep the view on its page and send only clicked web addresses
// to the browser.
#include <gtest/gtest.h>
#include <windows.h>

#include <exdisp.h>
#include <exdispid.h>
#include <ole2.h>
#include <shobjidl.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/form.h"
#include "host/web_rules.h"
#include "host/win32/gbk936.h"
#include "host/win32/win32_files.h"
#include "host/win32/win32_host.h"
#include "host/win32/win32_web_view.h"
#include "host/win32/win32_window.h"

namespace quarvel::win32 {
namespace {

// A shaped box with an HTML view in it whose edges lie outside the box, as in the program's
// two windows with views.
struct ViewForm {
  Form form{{.id = WindowId::ShopBox, .name = "Form", .caption = "视图"_gbk, .rect = {100, 100, 234, 62}}};
  Control box{form, {.kind = ControlKind::ShapeBox, .name = "外形框", .rect = {0, 0, 234, 62}}};
  Control view{
      form,
      {.kind = ControlKind::HtmlView, .name = "超文本浏览框", .parent = &box, .rect = {-12, -14, 300, 79}}};
};

class WebViewTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { OleInitialize(nullptr); }
  static void TearDownTestSuite() { OleUninitialize(); }
  void SetUp() override {
    // Wine makes windows only on an X display: the e2e test runs these on its desktop.
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) GTEST_SKIP() << "no display to make windows on";
    DestroyWindow(probe);
    folder_ =
        std::filesystem::temp_directory_path() / ("quarvel-web-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_ / L"广告");
    page = FromNativePath((folder_ / L"广告" / "page.html").string());
    std::ofstream(folder_ / L"广告" / "page.html") << "<html><body>x</body></html>";
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  // Lets the host's events run until the condition holds, for at most 5 s.
  template <typename F>
  bool Within5s(F done) {
    for (int i = 0; i < 250 && !done(); ++i) {
      host.ProcessEvents();
      Sleep(20);
    }
    return done();
  }
  WebView* Made(ViewForm& f) {
    Within5s([&] { return host.WindowOf(f.form) && host.WindowOf(f.form)->WebViewOf(f.view); });
    FormWindow* window = host.WindowOf(f.form);
    return window ? window->WebViewOf(f.view) : nullptr;
  }

  std::filesystem::path folder_;
  Text page;
  Win32Host host;
};

std::string Utf8(const std::wstring& wide) {
  std::string out(wide.size() * 3, '\0');
  out.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, wide.c_str(),
                                                          static_cast<int>(wide.size()), out.data(),
                                                          static_cast<int>(out.size()), nullptr, nullptr)));
  return out;
}

// The client size of the control's own window inside the view's window.
SIZE ControlSize(HWND view) {
  HWND embedding = FindWindowExW(view, nullptr, L"Shell Embedding", nullptr);
  RECT r{};
  if (embedding) GetClientRect(embedding, &r);
  return {r.right, r.bottom};
}

TEST_F(WebViewTest, TheControlComesWithTheFirstAddressFillsItsViewAndGoesWithTheWindow) {
  const int sitesBefore = WebView::LiveSites();
  {
    ViewForm f;
    host.AttachWindow(f.form);
    f.form.SetVisible(true);
    FormWindow* window = host.WindowOf(f.form);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(Within5s([&] { return window->controlsMade(); }));  // just after the first paint
    HWND viewWindow = window->HandleOf(f.view);
    ASSERT_NE(viewWindow, nullptr);
    // No address, no control (and none of its libraries).
    host.ProcessEvents();
    EXPECT_EQ(window->WebViewOf(f.view), nullptr);
    EXPECT_EQ(FindWindowExW(viewWindow, nullptr, L"Shell Embedding", nullptr), nullptr);

    f.view.SetText(page);
    WebView* web = Made(f);
    ASSERT_NE(web, nullptr) << "the system's web control was not made";
    EXPECT_EQ(web->parent(), viewWindow);
    EXPECT_EQ(WebView::LiveSites(), sitesBefore + 1);
    // The view lies where the form says, past the box's top left corner, and the control fills it.
    RECT inBox{};
    GetWindowRect(viewWindow, &inBox);
    MapWindowPoints(nullptr, window->HandleOf(f.box), reinterpret_cast<POINT*>(&inBox), 2);
    EXPECT_EQ(inBox.left, -12);
    EXPECT_EQ(inBox.top, -14);
    const SIZE first = ControlSize(viewWindow);
    EXPECT_EQ(first.cx, 300);
    EXPECT_EQ(first.cy, 79);
    // The page's address reached the control's question before it went there, and it was let go.
    ASSERT_TRUE(Within5s([&] { return !web->lastNavigation().address.empty(); }));
    EXPECT_EQ(LocalFileKey(web->lastNavigation().address), LocalFileKey(Utf8(ToWide(page))));
    EXPECT_TRUE(web->lastNavigation().mainFrame);
    EXPECT_TRUE(web->lastNavigation().allowed);

    // Sized again with the view, as the mini web pop-up does with its own.
    f.view.Move(-10, -16, 334, 140);
    host.ProcessEvents();
    const SIZE second = ControlSize(viewWindow);
    EXPECT_EQ(second.cx, 334);
    EXPECT_EQ(second.cy, 140);

    // Pages are drawn in the newest mode the control has, not in its IE7 one.
    wchar_t version[64] = L"";
    DWORD size = sizeof version, mode = 0, modeSize = sizeof mode;
    RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", L"svcVersion", RRF_RT_REG_SZ,
                 nullptr, version, &size);
    if (_wtoi(version) >= 11) {
      EXPECT_EQ(
          RegGetValueW(
              HKEY_CURRENT_USER,
              L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
              L"quarvel_win32_host_tests.exe", RRF_RT_REG_DWORD, nullptr, &mode, &modeSize),
          ERROR_SUCCESS);
      EXPECT_EQ(mode, 11001u);
    }

    // The same control goes to the next address.
    f.view.SetText("about:blank");
    host.ProcessEvents();
    EXPECT_EQ(window->WebViewOf(f.view), web);
    host.DetachWindow(f.form);
    host.ProcessEvents();  // the window is deleted once the event is over
  }
  EXPECT_EQ(WebView::LiveSites(), sitesBefore) << "a control still holds the program's site";
}

// Calls the control's event sink as the control would.
struct Event {
  std::vector<VARIANT> arguments;  // last first, as the control passes them
  HRESULT Invoke(IDispatch* sink, DISPID id) {
    DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    return sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                        nullptr);
  }
};

VARIANT Bstr(BSTR text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text;
  return v;
}
VARIANT ByRef(VARIANT_BOOL* cancel) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BYREF | VT_BOOL;
  v.pboolVal = cancel;
  return v;
}

TEST_F(WebViewTest, TheControlsEventsKeepTheViewOnItsPageAndSendClickedWebWindowsToTheBrowser) {
  ViewForm f;
  std::vector<Text> browser;
  f.view.onNewWindow = [&browser](const Text& address) { browser.push_back(address); };
  host.AttachWindow(f.form);
  f.view.SetText(page);  // before the view's window is made: it goes there once it is
  WebView* web = Made(f);
  ASSERT_NE(web, nullptr);
  IDispatch* sink = web->events();
  IDispatch* top = nullptr;
  ASSERT_EQ(web->browser()->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&top)), S_OK);
  IDispatch* frame = sink;  // any other object stands for a frame inside the page

  const std::wstring pageUrl = L"file:///" + ToWide(page);
  const struct {
    std::wstring address;
    bool mainFrame;
    bool cancelled;
  } navigations[] = {
      {pageUrl, true, false},
      {ToWide(page), true, false},
      {L"https://s.click.example/t?x=1", true, false},
      {L"about:blank", false, false},
      {pageUrl, false, true},  // its own page inside a frame of a page
      {L"file:///C:/windows/win.ini", true, true},
      {L"C:\\windows\\win.ini", false, true},
      {L"javascript:alert(1)", true, true},
      {L"res://ieframe.dll/navcancl.htm", true, true},
  };
  for (const auto& n : navigations) {
    VARIANT_BOOL cancel = VARIANT_FALSE;
    BSTR address = SysAllocString(n.address.c_str());
    VARIANT url = Bstr(address), empty, frameArg;
    VariantInit(&empty);
    VariantInit(&frameArg);
    frameArg.vt = VT_DISPATCH;
    frameArg.pdispVal = n.mainFrame ? top : frame;
    VARIANT byRefUrl;
    VariantInit(&byRefUrl);
    byRefUrl.vt = VT_BYREF | VT_VARIANT;
    byRefUrl.pvarVal = &url;
    Event e{{ByRef(&cancel), empty, empty, empty, empty, byRefUrl, frameArg}};
    EXPECT_EQ(e.Invoke(sink, DISPID_BEFORENAVIGATE2), S_OK);
    EXPECT_EQ(cancel == VARIANT_TRUE, n.cancelled) << FromWide(n.address) << " main frame " << n.mainFrame;
    SysFreeString(address);
  }

  const struct {
    std::wstring address;
    DWORD flags;
    std::vector<Text> reaches;
  } windows[] = {
      {L"http://s.click.example/t?q=茶 杯",
       NWMF_USERINITED | NWMF_FIRST,
       {"http://s.click.example/t?q=%E8%8C%B6%20%E6%9D%AF"}},
      {L"https://example.com/", NWMF_USERINITED, {"https://example.com/"}},
      {L"http://example.com/popup", NWMF_FIRST, {}},  // a script's own window.open
      {L"file:///C:/windows/system32/calc.exe", NWMF_USERINITED, {}},
      {L"mailto:a@example.com", NWMF_USERINITED, {}},
  };
  for (const auto& w : windows) {
    browser.clear();
    VARIANT_BOOL cancel = VARIANT_FALSE;
    BSTR address = SysAllocString(w.address.c_str()), context = SysAllocString(pageUrl.c_str());
    VARIANT flags;
    VariantInit(&flags);
    flags.vt = VT_I4;
    flags.lVal = static_cast<LONG>(w.flags);
    IDispatch* made = nullptr;
    VARIANT newWindow;
    VariantInit(&newWindow);
    newWindow.vt = VT_BYREF | VT_DISPATCH;
    newWindow.ppdispVal = &made;
    Event e{{Bstr(address), Bstr(context), flags, ByRef(&cancel), newWindow}};
    EXPECT_EQ(e.Invoke(sink, DISPID_NEWWINDOW3), S_OK);
    EXPECT_EQ(cancel, VARIANT_TRUE) << FromWide(w.address);  // the window itself never comes
    EXPECT_EQ(browser, w.reaches) << FromWide(w.address);
    SysFreeString(address);
    SysFreeString(context);
  }

  // A script's window.close() leaves the view; odd argument lists do nothing.
  VARIANT_BOOL cancel = VARIANT_FALSE;
  VARIANT child;
  VariantInit(&child);
  child.vt = VT_BOOL;
  child.boolVal = VARIANT_FALSE;
  Event closing{{ByRef(&cancel), child}};
  EXPECT_EQ(closing.Invoke(sink, DISPID_WINDOWCLOSING), S_OK);
  EXPECT_EQ(cancel, VARIANT_TRUE);
  Event nothing{};
  EXPECT_EQ(nothing.Invoke(sink, DISPID_BEFORENAVIGATE2), S_OK);
  EXPECT_EQ(nothing.Invoke(sink, DISPID_NEWWINDOW3), S_OK);
  EXPECT_EQ(sink->Invoke(DISPID_NEWWINDOW3, IID_NULL, 0, DISPATCH_METHOD, nullptr, nullptr, nullptr, nullptr),
            S_OK);
  top->Release();
  host.DetachWindow(f.form);
  host.ProcessEvents();
}

}  // namespace
}  // namespace quarvel::win32
