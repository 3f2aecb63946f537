/*
 * Embeds the system web browser control in a parent window and limits where it may go. Create
 * starts OLE, sets the document-mode registry value once, creates the control, and makes a WebSite
 * its client and in-place site. It then activates the control inside the parent's client area and
 * connects the site as the sink of the browser's events; without that connection it fails. Through
 * those events the site cancels navigations that ViewMayNavigate refuses, cancels every new window
 * (handing some addresses to the newWindow_ callback), and keeps the view open when a script
 * closes it. A global list of live views lets TranslateWebViewKey pass key messages to the
 * control. The destructor disconnects and closes the control, then detaches the site, which may
 * outlive the view.
 */
#include "host/win32/win32_web_view.h"

#include <exdisp.h>
#include <exdispid.h>
#include <mshtmhst.h>
#include <ole2.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "host/web_rules.h"
#include "host/win32/win32_ole.h"

namespace quarvel::win32 {
namespace {

// Counts WebSite objects not yet deleted. A site can outlive its view while the control still
// holds references to it.
std::atomic<int> liveSites{0};
// Added to in Create only after full success, removed from in the destructor, and walked by
// TranslateWebViewKey.
std::vector<WebView*> views;  // alive, on the user-interface thread

// length counts UTF-16 units, and -1 means up to the terminator. The first call measures and the
// second fills; a failed measure gives an empty string.
std::string Utf8(const wchar_t* text, int length = -1) {
  if (!text) return "";
  if (length < 0) length = static_cast<int>(wcslen(text));
  if (length == 0) return "";
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(std::max(n, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

// The text of an event's argument, given as it is or by reference.
std::string ArgumentText(const VARIANT& v) {
  const VARIANT* p = &v;
  // Unwraps one level of a variant passed by reference, the form in which BeforeNavigate2 delivers
  // its address.
  if (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
  // The length comes from SysStringLen rather than from a terminator.
  if (p->vt == VT_BSTR) return Utf8(p->bstrVal, static_cast<int>(SysStringLen(p->bstrVal)));
  if (p->vt == (VT_BYREF | VT_BSTR) && p->pbstrVal)
    return Utf8(*p->pbstrVal, static_cast<int>(SysStringLen(*p->pbstrVal)));
  return "";
}

void SetCancel(VARIANT& v) {
  // Writes only through a by-reference boolean. Any other form is left alone, so the event is then
  // not cancelled.
  if (v.vt == (VT_BYREF | VT_BOOL) && v.pboolVal) *v.pboolVal = VARIANT_TRUE;
}

// The control draws pages in its IE7 mode unless the program is named for a newer one: the
// newest that the installed control has, for this user.
void ChooseDocumentMode() {
  // Runs once per process. done is set before the work, so a failure is not retried.
  static bool done = false;
  if (done) return;
  done = true;
  wchar_t version[64] = L"";
  DWORD size = sizeof version;
  for (const wchar_t* name : {L"svcVersion", L"Version"}) {
    // Reset on each pass to one character less than the buffer, which keeps room for a terminator.
    // "Version" is tried only when "svcVersion" is missing or empty.
    size = sizeof version - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Internet Explorer", name, RRF_RT_REG_SZ,
                     nullptr, version, &size) == ERROR_SUCCESS &&
        version[0])
      break;
    version[0] = L'\0';
  }
  // _wtoi reads the leading digits, so "11.0" gives 11, and empty text gives 0.
  const int major = _wtoi(version);
  // The values the control knows: IE11 edge mode 11001, IE10 10001, IE9 9999, IE8 8888.
  DWORD mode = major >= 11 ? 11001 : major == 10 ? 10001 : major == 9 ? 9999 : major == 8 ? 8888 : 0;
  // Versions below 8, and unreadable ones, leave the registry untouched.
  if (mode == 0) return;
  std::wstring program(MAX_PATH, L'\0');
  // GetModuleFileNameW returns the number of characters copied, so the resize cuts the padding. A
  // failure returns 0 and leaves the string empty.
  program.resize(GetModuleFileNameW(nullptr, program.data(), MAX_PATH));
  // When no separator is found, npos + 1 wraps to 0 and the whole name is kept.
  program = program.substr(program.find_last_of(L"\\/") + 1);
  if (program.empty()) return;
  // The value is named for the program's file name alone, in this user's hive, and holds the mode
  // as a DWORD.
  RegSetKeyValueW(HKEY_CURRENT_USER,
                  L"Software\\Microsoft\\Internet Explorer\\Main\\FeatureControl\\FEATURE_BROWSER_EMULATION",
                  program.c_str(), REG_DWORD, &mode, sizeof mode);
}

}  // namespace

// What the control sees of the program: its client site, in-place site and frame, its UI
// handler, and the sink of its events. The control holds it; the view lets go of it last.
class WebSite final : public IOleClientSite,
                      public IOleInPlaceSite,
                      public IOleInPlaceFrame,
                      public IDocHostUIHandler,
                      public IDocHostShowUI,
                      public IDispatch {
 public:
  // Starts with one reference, the view's own, which ~WebView releases.
  explicit WebSite(WebView* view) : view_(view) { ++liveSites; }
  ~WebSite() { --liveSites; }
  // After this, every callback acts as if there were no view: GetWindow fails, CanInPlaceActivate
  // answers S_FALSE, and events no longer update any view or call the callback.
  void Forget() { view_ = nullptr; }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each interface id maps to its own base subobject, so the returned pointer is adjusted
    // correctly. The events interface is answered with IDispatch, because the event sink is
    // reached through IDispatch.
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
      *out = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
      *out = static_cast<IOleInPlaceSite*>(this);
    else if (iid == IID_IOleInPlaceUIWindow || iid == IID_IOleInPlaceFrame)
      *out = static_cast<IOleInPlaceFrame*>(this);
    else if (iid == IID_IDocHostUIHandler)
      *out = static_cast<IDocHostUIHandler*>(this);
    else if (iid == __uuidof(IDocHostShowUI))
      *out = static_cast<IDocHostShowUI*>(this);
    else if (iid == IID_IDispatch || iid == DIID_DWebBrowserEvents2)
      *out = static_cast<IDispatch*>(this);
    else
      return E_NOINTERFACE;
    // The returned interface carries a new reference, as COM requires.
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }
  STDMETHODIMP_(ULONG) Release() override {
    const ULONG n = --references_;
    // The object deletes itself at the last release. This may come from the control after the view
    // is gone.
    if (n == 0) delete this;
    return n;
  }

  // IOleClientSite
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }

  // IOleWindow
  STDMETHODIMP GetWindow(HWND* out) override {
    if (!out) return E_POINTER;
    *out = view_ ? view_->parent_ : nullptr;
    // Fails when the site is forgotten or the parent window is null.
    return *out ? S_OK : E_FAIL;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  STDMETHODIMP CanInPlaceActivate() override { return view_ ? S_OK : S_FALSE; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO info) override {
    if (!frame || !document || !position || !clip || !info) return E_POINTER;
    *frame = static_cast<IOleInPlaceFrame*>(this);
    // The frame handed out carries its own reference, which the caller releases.
    AddRef();
    *document = nullptr;
    RECT r{};
    // Position and clip are both the parent's whole client area, or an empty rectangle once the
    // view is gone.
    if (view_) GetClientRect(view_->parent_, &r);
    *position = *clip = r;
    info->fMDIApp = FALSE;
    // The frame window is the parent's top-level window.
    info->hwndFrame = view_ ? GetAncestor(view_->parent_, GA_ROOT) : nullptr;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return E_NOTIMPL; }
  STDMETHODIMP DeactivateAndUndo() override { return E_NOTIMPL; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow, IOleInPlaceFrame: a frame without menus, tool bars or status line.
  STDMETHODIMP GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  STDMETHODIMP SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  STDMETHODIMP SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  STDMETHODIMP SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  STDMETHODIMP RemoveMenus(HMENU) override { return E_NOTIMPL; }
  STDMETHODIMP SetStatusText(LPCOLESTR) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }  // also IDocHostUIHandler's
  // S_FALSE tells the control the key was not used here.
  STDMETHODIMP TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

  // IDocHostUIHandler
  STDMETHODIMP ShowContextMenu(DWORD, POINT*, IUnknown*, IDispatch*) override { return S_OK; }  // none
  // E_NOTIMPL leaves the control on its default host settings.
  STDMETHODIMP GetHostInfo(DOCHOSTUIINFO*) override { return E_NOTIMPL; }
  STDMETHODIMP ShowUI(DWORD, IOleInPlaceActiveObject*, IOleCommandTarget*, IOleInPlaceFrame*,
                      IOleInPlaceUIWindow*) override {
    return S_OK;  // no menus or tool bars of the control's own
  }
  STDMETHODIMP HideUI() override { return S_OK; }
  STDMETHODIMP UpdateUI() override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  // The high bit of GetKeyState is set while Ctrl is held. For Ctrl+N, O, L or P, S_OK makes the
  // control treat the key as handled, so it does nothing with it.
  STDMETHODIMP TranslateAccelerator(LPMSG msg, const GUID*, DWORD) override {
    // The browser's own commands that would open windows or dialogs of their own (new window,
    // open, print) are not the page's: eaten. The rest goes to the page.
    if (msg && msg->message == WM_KEYDOWN && (GetKeyState(VK_CONTROL) & 0x8000)) {
      switch (msg->wParam) {
        case 'N':
        case 'O':
        case 'L':
        case 'P':
          return S_OK;
        default:
          break;
      }
    }
    return S_FALSE;
  }
  STDMETHODIMP GetOptionKeyPath(LPOLESTR* out, DWORD) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDropTarget(IDropTarget*, IDropTarget** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetExternal(IDispatch** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP TranslateUrl(DWORD, LPWSTR, LPWSTR* out) override {
    if (out) *out = nullptr;
    // S_FALSE means the address is not changed.
    return S_FALSE;
  }
  STDMETHODIMP FilterDataObject(IDataObject*, IDataObject** out) override {
    if (out) *out = nullptr;
    // S_FALSE means the data object is not replaced.
    return S_FALSE;
  }

  // IDocHostShowUI: the pages' alert and confirm boxes are not shown.
  STDMETHODIMP ShowMessage(HWND, LPOLESTR, LPOLESTR, DWORD, LPOLESTR, DWORD, LRESULT* result) override {
    // Reports IDOK as if the user had pressed it, so a confirm box is answered OK.
    if (result) *result = IDOK;
    return S_OK;
  }
  STDMETHODIMP ShowHelp(HWND, LPOLESTR, UINT, DWORD, POINT, IDispatch*) override { return S_OK; }

  // IDispatch: the control's events.
  STDMETHODIMP GetTypeInfoCount(UINT* out) override {
    if (out) *out = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                      UINT*) override {
    // Each handled event reads its arguments, so there is nothing to do without them.
    if (!params) return S_OK;
    // For BeforeNavigate2, a[6] is the frame, a[5] the address and a[0] the cancel flag.
    VARIANT* a = params->rgvarg;  // the arguments, last first
    const UINT n = params->cArgs;
    switch (id) {
      case DISPID_BEFORENAVIGATE2:  // frame, address, flags, target, post data, headers, cancel
        if (n == 7) {
          const std::string address = ArgumentText(a[5]);
          // The navigation counts as main-frame only when the frame is the browser object itself.
          const bool mainFrame = view_ && a[6].vt == VT_DISPATCH && view_->IsTopFrame(a[6].pdispVal);
          const bool allowed = view_ && ViewMayNavigate(address, mainFrame, view_->allowedPage_);
          // Records the latest decision on the view, whether or not it was allowed.
          if (view_) view_->last_ = {address, mainFrame, allowed};
          // A refusal, or a missing view, cancels the navigation.
          if (!allowed) SetCancel(a[0]);
        }
        break;
      // Each new window is cancelled, so the control never opens one itself. The address in a[0]
      // is passed on, encoded, only when NewWindowGoesToBrowser accepts it together with the
      // user-initiated bit of the flags in a[2].
      case DISPID_NEWWINDOW3:  // new window, cancel, flags, the page's address, the address
        if (n == 5) {
          SetCancel(a[3]);
          const VARIANT& flags = a[2];
          // Both integer types share the same storage, so ulVal reads either.
          const unsigned long bits = flags.vt == VT_I4 || flags.vt == VT_UI4 ? flags.ulVal : 0;
          const std::string address = ArgumentText(a[0]);
          if (view_ && view_->newWindow_ && NewWindowGoesToBrowser(address, bits & NWMF_USERINITED))
            view_->newWindow_(EncodedAddress(address));
        }
        break;
      case DISPID_WINDOWCLOSING:  // a script's window.close(): the view stays
        // With two arguments, a[0] is the cancel flag.
        if (n == 2) SetCancel(a[0]);
        break;
      default:
        break;
    }
    return S_OK;
  }

 private:
  // Starts at 1, matching the reference that site_ holds.
  std::atomic<ULONG> references_{1};
  WebView* view_;
};

// Every failure returns null. The unique_ptr then destroys the half-built view, and its destructor
// undoes only the steps already taken. The site is created before the control so that this cleanup
// can always release it.
std::unique_ptr<WebView> WebView::Create(HWND parent, std::function<void(const std::string&)> newWindow) {
  if (!parent || !UseOle()) return nullptr;
  ChooseDocumentMode();
  std::unique_ptr<WebView> view(new WebView);
  view->parent_ = parent;
  view->newWindow_ = std::move(newWindow);
  // site_ owns the site's first reference.
  view->site_ = new WebSite(view.get());
  if (FAILED(CoCreateInstance(CLSID_WebBrowser, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject,
                              reinterpret_cast<void**>(&view->object_))))
    return nullptr;
  IOleObject* object = view->object_;
  if (FAILED(object->SetClientSite(static_cast<IOleClientSite*>(view->site_)))) return nullptr;
  object->SetHostNames(L"Quarvel", nullptr);
  RECT r{};
  GetClientRect(parent, &r);
  if (FAILED(object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(view->site_), 0,
                            parent, &r)) ||
      FAILED(object->QueryInterface(IID_IWebBrowser2, reinterpret_cast<void**>(&view->browser_))))
    return nullptr;
  // Optional: without active_, TranslateWebViewKey passes no keys to this view.
  object->QueryInterface(IID_IOleInPlaceActiveObject, reinterpret_cast<void**>(&view->active_));
  IWebBrowser2* browser = view->browser_;
  // Silent mode keeps script error boxes from appearing.
  browser->put_Silent(VARIANT_TRUE);                 // no script error boxes
  browser->put_RegisterAsDropTarget(VARIANT_FALSE);  // a drop on the view goes nowhere
  IConnectionPointContainer* points = nullptr;
  if (SUCCEEDED(browser->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
    IConnectionPoint* point = nullptr;
    if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
      // The check below treats a nonzero cookie_ as a connected sink.
      point->Advise(static_cast<IDispatch*>(view->site_), &view->cookie_);
      point->Release();
    }
    points->Release();
  }
  // Without its events the view would go wherever a page sends it.
  if (!view->cookie_) return nullptr;
  // Listed only once the view is fully set up.
  views.push_back(view.get());
  // Fit sizes the control to the parent's current client area.
  view->Fit();
  return view;
}

// Teardown order matters. The view is unlisted first so that keys stop reaching it, and the sink
// is disconnected so that events stop. The browser is stopped and the control is deactivated,
// closed and detached from its site. Forget comes before the site's last release by the view, so
// that any reference the control still holds finds no view behind it.
WebView::~WebView() {
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
  if (browser_ && cookie_) {
    IConnectionPointContainer* points = nullptr;
    if (SUCCEEDED(
            browser_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&points)))) {
      IConnectionPoint* point = nullptr;
      if (SUCCEEDED(points->FindConnectionPoint(DIID_DWebBrowserEvents2, &point))) {
        point->Unadvise(cookie_);
        point->Release();
      }
      points->Release();
    }
  }
  if (browser_) {
    browser_->Stop();
    browser_->Release();
  }
  if (active_) active_->Release();
  if (object_) {
    IOleInPlaceObject* inPlace = nullptr;
    if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
      inPlace->InPlaceDeactivate();
      inPlace->Release();
    }
    object_->Close(OLECLOSE_NOSAVE);
    object_->SetClientSite(nullptr);
    object_->Release();
  }
  if (site_) {
    site_->Forget();
    site_->Release();
  }
}

void WebView::Show(const std::wstring& address) {
  if (!browser_) return;
  const std::string utf8 = Utf8(address.c_str(), static_cast<int>(address.size()));
  // allowedPage_ keeps the address only when LocalFileKey finds a key in it; otherwise it is
  // cleared. ViewMayNavigate then decides with it.
  allowedPage_ = LocalFileKey(utf8).empty() ? std::string() : utf8;
  VARIANT url;
  VariantInit(&url);
  url.vt = VT_BSTR;
  // An empty address shows a blank page.
  url.bstrVal = SysAllocString(address.empty() ? L"about:blank" : address.c_str());
  VARIANT empty;
  VariantInit(&empty);
  // The empty variants pass no flags, target frame, post data or headers.
  browser_->Navigate2(&url, &empty, &empty, &empty, &empty);
  // Frees the BSTR that SysAllocString made.
  VariantClear(&url);
}

void WebView::Fit() {
  if (!object_) return;
  RECT r{};
  GetClientRect(parent_, &r);
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(object_->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    // Position and clip both become the parent's client area. Call this again after the parent is
    // resized.
    inPlace->SetObjectRects(&r, &r);
    inPlace->Release();
  }
}

// The same IDispatch that is connected as the sink of the browser's events.
IDispatch* WebView::events() const {
  return static_cast<IDispatch*>(site_);
}

// Compares COM identities, since two pointers to the same object can differ unless both are asked
// for IUnknown.
bool WebView::IsTopFrame(IDispatch* frame) const {
  if (!frame || !browser_) return false;
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  frame->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  browser_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  const bool same = a && a == b;
  if (a) a->Release();
  if (b) b->Release();
  return same;
}

// Can stay above zero after every view is destroyed, while the control still holds a site.
int WebView::LiveSites() {
  return liveSites;
}

// Only key messages are considered. They go to the first listed view whose parent is the target
// window or an ancestor of it. True means the control's TranslateAccelerator returned S_OK for the
// message.
bool TranslateWebViewKey(MSG& msg) {
  if (msg.message < WM_KEYFIRST || msg.message > WM_KEYLAST) return false;
  for (WebView* view : views)
    if (view->active_ && (msg.hwnd == view->parent() || IsChild(view->parent(), msg.hwnd)))
      return view->active_->TranslateAccelerator(&msg) == S_OK;
  return false;
}

}  // namespace quarvel::win32
