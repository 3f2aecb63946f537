#include "host/win32/win32_window.h"

#include "core/hotkey.h"

#include <commctrl.h>
#include <ole2.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <set>
#include <vector>

#include "host/win32/gbk936.h"
#include "host/win32/resource.h"
#include "host/win32/win32_host.h"
#include "host/win32/win32_ole.h"
#include "host/win32/win32_web_view.h"

namespace quarvel::win32 {
namespace {

const wchar_t kWindowClass[] = L"QuarvelWindow";
const wchar_t kControlClass[] = L"QuarvelControl";  // labels, shape boxes, pictures, HTML views

// The timer that registers the drop target; the form's own timers count from 1.
constexpr UINT_PTR kDropTimer = 0x7D01;

COLORREF ToColorRef(Rgb c) {
  return RGB(c.r, c.g, c.b);
}

bool IsDrawnByUs(ControlKind kind) {
  switch (kind) {
    case ControlKind::Label:
    case ControlKind::PictureButton:
    case ControlKind::ShapeBox:
    case ControlKind::HtmlView:
      return true;
    default:
      return false;
  }
}

std::wstring WindowText(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), n + 1)));
  return text;
}

// The picture of a picture button, with its alpha premultiplied for GdiAlphaBlend.
HBITMAP LoadPicture(Picture picture) {
  int id = 0;
  switch (picture) {
    case Picture::More:
      id = kMorePicture;
      break;
    case Picture::Minimise:
      id = kMinimisePicture;
      break;
    case Picture::Close:
      id = kClosePicture;
      break;
    case Picture::None:
      return nullptr;
  }
  auto bitmap = static_cast<HBITMAP>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  DIBSECTION dib{};
  if (!bitmap || GetObjectW(bitmap, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32)
    return bitmap;
  auto* pixels = static_cast<BYTE*>(dib.dsBm.bmBits);
  for (LONG i = 0; i < dib.dsBm.bmWidth * dib.dsBm.bmHeight; ++i) {
    BYTE* p = pixels + i * 4;
    for (int c = 0; c < 3; ++c) p[c] = static_cast<BYTE>(p[c] * p[3] / 255);
  }
  return bitmap;
}

// The character code a typed key gives the program: Enter 13, Escape 27, Backspace 8, a
// printable ASCII character its code; 0 for anything else.
int KeyCode(WPARAM ch) {
  if (ch == 13 || ch == 27 || ch == 8) return static_cast<int>(ch);
  if (ch >= 32 && ch < 127) return static_cast<int>(ch);
  return 0;
}

}  // namespace

void FormWindow::RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kProgramIcon));
  wc.hIconSm =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, 16, 16, 0));
  wc.lpszClassName = kWindowClass;
  RegisterClassExW(&wc);
  // No CS_DBLCLKS: two quick presses on a label are two presses (a switch pressed twice
  // switches back).
  WNDCLASSEXW cc{};
  cc.cbSize = sizeof cc;
  cc.lpfnWndProc = ControlProc;
  cc.hInstance = instance;
  cc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  cc.lpszClassName = kControlClass;
  RegisterClassExW(&cc);
}

FormWindow::FormWindow(Win32Host& host, Form& form, bool controlsLater)
    : host_(host), form_(&form), controlsMade_(!controlsLater) {
  RegisterClasses();
  const Rect& r = form.rect();
  DWORD style = WS_CLIPCHILDREN;
  style |= form.framed() ? WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX : WS_POPUP;
  DWORD exStyle = form.alwaysOnTop() ? WS_EX_TOPMOST : 0;
  hwnd_ = CreateWindowExW(exStyle, kWindowClass, ToWide(form.caption()).c_str(), style, r.left, r.top,
                          std::max(1, r.width), std::max(1, r.height), nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  // Labels and shape boxes are drawn by the window they lie in, without windows of their own
  // (some forty fewer windows to make for MainWindow); the rest are windows.
  ChooseWindowless();
  if (controlsMade_) MakeChildren();
  for (Timer* timer : form.timers()) TimerChanged(*timer);
}

void FormWindow::MakeControls() {
  if (controlsMade_ || !form_) return;
  controlsMade_ = true;
  MakeChildren();
  if (focusLater_)
    if (HWND hwnd = HandleOf(*std::exchange(focusLater_, nullptr))) ::SetFocus(hwnd);
  if (trayLater_) {
    const auto [icon, tip] = *std::exchange(trayLater_, std::nullopt);
    SetTray(icon, tip);
  }
}

void UseCommonControls() {
  static const bool loaded = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    return InitCommonControlsEx(&controls);
  }();
  (void)loaded;
}

void FormWindow::MakeChildren() {
  UseCommonControls();
  // Child windows are made in the order of the controls, so that later ones lie above earlier
  // ones; those inside a container are children of the container's window.
  for (Control* control : form_->controls()) {
    if (windowless_.count(control)) continue;
    if (HWND child = CreateControl(*control)) {
      handles_[control] = child;
      controls_[child] = control;
    }
  }
  // What the window was not made with (a view's address, when it came while its window was
  // still to be made).
  for (Control* control : form_->controls())
    if (HWND child = HandleOf(*control)) {
      for (Property what : {Property::Ticked, Property::Items}) ApplyControl(*control, child, what);
      if (control->kind() == ControlKind::HtmlView) ApplyControl(*control, child, Property::Address);
    }
}

void FormWindow::Focus(Control& control) {
  if (HWND hwnd = HandleOf(control))
    ::SetFocus(hwnd);
  else if (!controlsMade_)
    focusLater_ = &control;
}

FormWindow::~FormWindow() {
  form_ = nullptr;
  webViews_.clear();  // the controls let go of their windows while these are still there
  SetTray(nullptr, L"");
  if (dropTarget_) {
    if (dropRegistered_) RevokeDragDrop(hwnd_);
    ReleaseDropTarget(dropTarget_);
  }
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  for (auto& [key, font] : fonts_) DeleteObject(font);
  for (auto& [key, brush] : brushes_) DeleteObject(brush);
  for (auto& [key, bitmap] : pictures_)
    if (bitmap) DeleteObject(bitmap);
}

void FormWindow::Detach() {
  if (form_)
    for (std::size_t i = 0; i < form_->timers().size(); ++i) KillTimer(hwnd_, i + 1);
  form_ = nullptr;
  if (GetCapture() && controls_.count(GetCapture())) ReleaseCapture();
  ShowWindow(hwnd_, SW_HIDE);
}

HWND FormWindow::HandleOf(const Control& control) const {
  const auto it = handles_.find(&control);
  return it == handles_.end() ? nullptr : it->second;
}

WebView* FormWindow::WebViewOf(const Control& control) const {
  const auto it = webViews_.find(&control);
  return it == webViews_.end() ? nullptr : it->second.get();
}

void FormWindow::ShowAddress(Control& control, HWND hwnd) {
  auto it = webViews_.find(&control);
  if (it == webViews_.end()) {
    if (control.text().empty()) return;  // an empty view needs no control
    // Where the system has no web control the view stays an empty white area; it is not tried
    // again for this view.
    it = webViews_
             .emplace(&control, WebView::Create(hwnd,
                                                [this, &control](const std::string& address) {
                                                  if (form_ && control.onNewWindow)
                                                    control.onNewWindow(address);
                                                }))
             .first;
  }
  if (it->second) it->second->Show(ToWide(control.text()));
}

Control* FormWindow::ControlOf(HWND hwnd) const {
  const auto it = controls_.find(hwnd);
  return it == controls_.end() ? nullptr : it->second;
}

void FormWindow::ChooseWindowless() {
  const std::vector<Control*>& all = form_->controls();
  std::set<const Control*> windowed;
  for (const Control* c : all)
    if (!IsDrawnByUs(c->kind())
            ? c->kind() != ControlKind::DropObject && c->kind() != ControlKind::BalloonTip &&
                  c->kind() != ControlKind::FileDialog
            : c->kind() == ControlKind::PictureButton || c->kind() == ControlKind::HtmlView)
      windowed.insert(c);
  const auto isAncestor = [](const Control* ancestor, const Control* c) {
    for (const Control* p = c->parent(); p; p = p->parent())
      if (p == ancestor) return true;
    return false;
  };
  const auto inForm = [](const Control* c) {
    Rect r = c->rect();
    for (const Control* p = c->parent(); p; p = p->parent()) {
      r.left += p->left();
      r.top += p->top();
    }
    return r;
  };
  const auto overlap = [](const Rect& a, const Rect& b) {
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
  };
  // A drawn control would lie beneath every window: one that overlaps a window made before it,
  // or that holds a window (which it must clip), is a window itself. Repeated until nothing
  // changes, as each new window may be overlapped in turn.
  for (bool changed = true; changed;) {
    changed = false;
    for (std::size_t i = 0; i < all.size(); ++i) {
      const Control* c = all[i];
      if (windowed.count(c) || !IsDrawnByUs(c->kind())) continue;
      bool needs = false;
      for (std::size_t j = 0; j < all.size() && !needs; ++j) {
        const Control* other = all[j];
        if (!windowed.count(other)) continue;
        needs = isAncestor(c, other) || (j < i && !isAncestor(other, c) && overlap(inForm(c), inForm(other)));
      }
      if (needs) changed = windowed.insert(c).second || changed;
    }
  }
  for (const Control* c : all)
    if (IsDrawnByUs(c->kind()) && !windowed.count(c)) windowless_.insert(c);
}

HWND FormWindow::HostOf(const Control& control) const {
  for (const Control* p = control.parent(); p; p = p->parent())
    if (HWND hwnd = HandleOf(*p)) return hwnd;
  return hwnd_;
}

bool FormWindow::DrawnPlace(const Control& control, RECT& place, RECT& clip) const {
  // Its rectangle in its host window, cut by the drawn containers it lies in; false when it or
  // one of them is hidden.
  if (!control.visible()) return false;
  const Rect& r = control.rect();
  place = {r.left, r.top, r.left + std::max(0, r.width), r.top + std::max(0, r.height)};
  clip = place;
  for (const Control* p = control.parent(); p && Drawn(*p); p = p->parent()) {
    if (!p->visible()) return false;
    OffsetRect(&place, p->left(), p->top());
    OffsetRect(&clip, p->left(), p->top());
    const RECT box{p->left(), p->top(), p->left() + std::max(0, p->width()),
                   p->top() + std::max(0, p->height())};
    IntersectRect(&clip, &clip, &box);
  }
  return true;
}

bool FormWindow::Drawn(const Control& control) const {
  return windowless_.count(&control) || !controlsMade_;
}

void FormWindow::DrawWindowless(HDC dc, HWND host) {
  if (!form_) return;
  for (Control* control : form_->controls()) {
    RECT place, clip;
    if (!Drawn(*control) || HostOf(*control) != host || !DrawnPlace(*control, place, clip)) continue;
    if (IsRectEmpty(&clip)) continue;
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.left, clip.top, clip.right, clip.bottom);
    if (IsDrawnByUs(control->kind()))
      DrawControl(dc, *control, nullptr, place);
    else
      DrawStandIn(dc, *control, place);
    RestoreDC(dc, saved);
  }
}

void FormWindow::DrawStandIn(HDC dc, Control& control, const RECT& place) {
  RECT r = place;
  const std::wstring text = ToWide(control.text());
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, ToColorRef(control.textColour()));
  HGDIOBJ oldFont = SelectObject(dc, FontOf(control));
  switch (control.kind()) {
    case ControlKind::EditBox:
    case ControlKind::KeyBox:
    case ControlKind::MultiLineEdit:
    case ControlKind::ListBox:
      // A sunken edge round the box's colour, as WS_EX_CLIENTEDGE draws it; the text from the
      // top left, past the edit box's margins (a list's rows come with its window).
      FillRect(dc, &r, BrushOf(control.backColour()));
      DrawEdge(dc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      if (control.kind() != ControlKind::ListBox) {
        r.left += 2;
        r.top += 1;
        const UINT align = control.align() == TextAlign::Center ? DT_CENTER : DT_LEFT;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                  (control.kind() == ControlKind::MultiLineEdit ? DT_WORDBREAK : DT_SINGLELINE) |
                      DT_NOPREFIX | DT_EDITCONTROL | align);
      }
      break;
    case ControlKind::Button:
      DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH);
      SetTextColor(dc, GetSysColor(control.enabled() ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
      OffsetRect(&r, 0, -1);  // where the button centres its text
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
      break;
    case ControlKind::CheckBox: {
      FillRect(dc, &r, BrushOf(control.backColour()));
      const int side = GetSystemMetrics(SM_CXMENUCHECK);
      RECT box{r.left, r.top + (r.bottom - r.top - side) / 2 - 1, r.left + side, 0};
      box.bottom = box.top + side;
      DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (control.ticked() ? DFCS_CHECKED : 0));
      r.left = box.right + 4;
      OffsetRect(&r, 0, -1);
      DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      break;
    }
    default:
      break;
  }
  SelectObject(dc, oldFont);
}

Control* FormWindow::HitWindowless(HWND host, POINT at) const {
  if (!form_) return nullptr;
  const std::vector<Control*>& all = form_->controls();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    RECT place, clip;
    if (windowless_.count(*it) && HostOf(**it) == host && DrawnPlace(**it, place, clip) &&
        PtInRect(&clip, at))
      return *it;
  }
  return nullptr;
}

bool FormWindow::PressWindowless(HWND host, UINT message, LPARAM lParam) {
  Control* control = HitWindowless(host, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
  if (!control) return false;
  // A disabled control, or one in a disabled box, takes the press and does nothing with it.
  bool enabled = control->enabled();
  for (const Control* p = control->parent(); p && enabled; p = p->parent()) enabled = p->enabled();
  if (enabled && form_) {
    if (message == WM_RBUTTONDOWN)
      control->RaiseRightPress();
    else
      control->RaiseLeftPress();
  }
  return true;
}

HFONT FormWindow::FontOf(const Control& control) {
  const int pixels = control.fontPixels() > 0 ? control.fontPixels() : 12;
  HFONT& font = fonts_[{pixels, control.bold()}];
  if (!font)
    font = CreateFontW(-pixels, 0, 0, 0, control.bold() ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                       GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"Microsoft YaHei");
  return font;
}

HBITMAP FormWindow::PictureOf(Picture picture) {
  const auto [it, added] = pictures_.try_emplace(picture, nullptr);
  if (added) it->second = LoadPicture(picture);
  return it->second;
}

HBRUSH FormWindow::BrushOf(Rgb colour) {
  HBRUSH& brush = brushes_[ToColorRef(colour)];
  if (!brush) brush = CreateSolidBrush(ToColorRef(colour));
  return brush;
}

HWND FormWindow::CreateControl(Control& control) {
  const wchar_t* windowClass = kControlClass;
  DWORD style = WS_CHILD | WS_CLIPSIBLINGS;
  DWORD exStyle = 0;
  switch (control.kind()) {
    case ControlKind::Label:
    case ControlKind::PictureButton:
    case ControlKind::ShapeBox:
    case ControlKind::HtmlView:  // white until its web control is there (win32_web_view.cpp)
      style |= WS_CLIPCHILDREN;
      break;
    case ControlKind::EditBox:
      windowClass = WC_EDITW;
      style |= WS_TABSTOP | ES_AUTOHSCROLL | (control.align() == TextAlign::Center ? ES_CENTER : ES_LEFT);
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::KeyBox:  // a read-only edit box that hears the keys pressed in it
      windowClass = WC_EDITW;
      style |= WS_TABSTOP | ES_AUTOHSCROLL | ES_READONLY;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::MultiLineEdit:
      windowClass = WC_EDITW;
      style |= WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::CheckBox:
      windowClass = WC_BUTTONW;
      style |= WS_TABSTOP | BS_AUTOCHECKBOX;
      break;
    case ControlKind::Button:
      windowClass = WC_BUTTONW;
      style |= WS_TABSTOP | BS_PUSHBUTTON;
      break;
    case ControlKind::ListBox:
      windowClass = WC_LISTBOXW;
      style |= WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
      exStyle = WS_EX_CLIENTEDGE;
      break;
    case ControlKind::DropObject:
    case ControlKind::BalloonTip:
    case ControlKind::FileDialog:
      return nullptr;
  }
  HWND parent = hwnd_;
  if (control.parent())
    if (HWND container = HandleOf(*control.parent())) parent = container;
  // Made with its place, state and text: each change afterwards is another round of messages
  // (and under Wine of requests to its server), some forty times over for MainWindow.
  if (control.visible()) style |= WS_VISIBLE;
  if (!control.enabled()) style |= WS_DISABLED;
  const bool titled = control.kind() == ControlKind::EditBox || control.kind() == ControlKind::KeyBox ||
                      control.kind() == ControlKind::MultiLineEdit ||
                      control.kind() == ControlKind::CheckBox || control.kind() == ControlKind::Button;
  const bool edit = control.kind() == ControlKind::EditBox || control.kind() == ControlKind::MultiLineEdit;
  const std::wstring text = !titled ? std::wstring()
                            : edit  ? ToWideLines(control.text())
                                    : ToWide(control.text());
  const Rect& r = control.rect();
  HWND child = CreateWindowExW(exStyle, windowClass, text.c_str(), style, r.left, r.top, std::max(0, r.width),
                               std::max(0, r.height), parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!child) return nullptr;
  SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(control)), FALSE);
  if (!IsDrawnByUs(control.kind()))
    SetWindowSubclass(child, SubclassProc, 1, reinterpret_cast<DWORD_PTR>(&control));
  return child;
}

void FormWindow::ApplyControl(Control& control, HWND hwnd, Property what) {
  applying_ = true;
  switch (what) {
    case Property::Geometry: {
      const Rect& r = control.rect();
      SetWindowPos(hwnd, nullptr, r.left, r.top, std::max(0, r.width), std::max(0, r.height),
                   SWP_NOZORDER | SWP_NOACTIVATE);
      break;
    }
    case Property::Caption:
      switch (control.kind()) {
        case ControlKind::EditBox:
        case ControlKind::KeyBox:
        case ControlKind::MultiLineEdit: {
          const std::wstring text = ToWideLines(control.text());
          if (WindowText(hwnd) != text) SetWindowTextW(hwnd, text.c_str());
          break;
        }
        case ControlKind::CheckBox:
        case ControlKind::Button:
          SetWindowTextW(hwnd, ToWide(control.text()).c_str());
          break;
        default:
          InvalidateRect(hwnd, nullptr, TRUE);
          break;
      }
      break;
    case Property::TextColour:
    case Property::BackColour:
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
    case Property::Visible:
      ShowWindow(hwnd, control.visible() ? SW_SHOWNA : SW_HIDE);
      break;
    case Property::Enabled:
      EnableWindow(hwnd, control.enabled());
      break;
    case Property::Ticked:
      if (control.kind() == ControlKind::CheckBox)
        SendMessageW(hwnd, BM_SETCHECK, control.ticked() ? BST_CHECKED : BST_UNCHECKED, 0);
      break;
    case Property::Items:
      if (control.kind() == ControlKind::ListBox) {
        SendMessageW(hwnd, WM_SETREDRAW, FALSE, 0);
        SendMessageW(hwnd, LB_RESETCONTENT, 0, 0);
        for (const Text& item : control.items())
          SendMessageW(hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(ToWide(item).c_str()));
        SendMessageW(hwnd, LB_SETCURSEL, static_cast<WPARAM>(control.selection()), 0);
        SendMessageW(hwnd, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      break;
    case Property::Address:
      // The control is made once this event is over: the window that the view is in shows
      // first, and the control's libraries load only when a view first has something to show.
      if (webViews_.count(&control))
        ShowAddress(control, hwnd);
      else if (!control.text().empty())
        PostMessageW(hwnd, kWebViewMessage, 0, 0);
      break;
  }
  applying_ = false;
}

void FormWindow::ControlChanged(Control& control, Property what) {
  if (HWND hwnd = HandleOf(control)) {
    ApplyControl(control, hwnd, what);
  } else if (!controlsMade_) {
    InvalidateRect(hwnd_, nullptr, FALSE);  // stand-ins drawn by the form's window
  } else if (windowless_.count(&control) && what != Property::Enabled) {
    // Drawn again by its window; a move or a change of a box's visibility may uncover others.
    RECT place, clip;
    const bool shown = DrawnPlace(control, place, clip);
    InvalidateRect(HostOf(control),
                   what == Property::Geometry || what == Property::Visible || !shown ? nullptr : &clip,
                   FALSE);
  }
}

void FormWindow::WindowChanged(WindowProperty what) {
  if (!form_) return;
  switch (what) {
    case WindowProperty::Caption:
      SetWindowTextW(hwnd_, ToWide(form_->caption()).c_str());
      break;
    case WindowProperty::Geometry:
    case WindowProperty::AlwaysOnTop:
      // A window not yet shown is placed once, as it shows: each move of a hidden window is
      // another round of requests to Wine's server and the X server.
      if (!shown_)
        placeLater_ = true;
      else if (what == WindowProperty::Geometry)
        ApplyGeometry();
      else
        SetWindowPos(hwnd_, form_->alwaysOnTop() ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      break;
    case WindowProperty::Visible:
    case WindowProperty::Minimised:
      ApplyVisibility();
      break;
  }
}

void FormWindow::TimerChanged(Timer& timer) {
  if (!form_) return;
  const auto& timers = form_->timers();
  const auto it = std::find(timers.begin(), timers.end(), &timer);
  if (it == timers.end()) return;
  const UINT_PTR id = static_cast<UINT_PTR>(it - timers.begin()) + 1;
  if (timer.period() > 0)
    SetTimer(hwnd_, id, static_cast<UINT>(timer.period()), nullptr);
  else
    KillTimer(hwnd_, id);
}

void FormWindow::ApplyGeometry() {
  // The form's rectangle is the outer one, frame included, as Windows counts it.
  const Rect& r = form_->rect();
  applying_ = true;
  SetWindowPos(hwnd_, nullptr, r.left, r.top, std::max(1, r.width), std::max(1, r.height),
               SWP_NOZORDER | SWP_NOACTIVATE);
  applying_ = false;
}

void FormWindow::ApplyVisibility() {
  applying_ = true;
  if (form_->visible() && std::exchange(placeLater_, false)) {
    const Rect& r = form_->rect();
    SetWindowPos(hwnd_, form_->alwaysOnTop() ? HWND_TOPMOST : HWND_NOTOPMOST, r.left, r.top,
                 std::max(1, r.width), std::max(1, r.height), SWP_NOACTIVATE);
  }
  if (form_->visible()) shown_ = true;
  if (!form_->visible())
    ShowWindow(hwnd_, SW_HIDE);
  else if (form_->minimised())
    ShowWindow(hwnd_, SW_SHOWMINIMIZED);
  else if (IsIconic(hwnd_))
    ShowWindow(hwnd_, SW_RESTORE);
  else
    ShowWindow(hwnd_, SW_SHOW);
  // A window that shows is drawn at once, with its controls, not when the program next waits
  // for events: at start MainWindow is then on screen while the rest of the start goes on.
  if (form_->visible() && !form_->minimised())
    RedrawWindow(hwnd_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Wine passes the opacity to the X window only while the window is mapped: set again once
  // it shows.
  if (alpha_ && form_->visible()) SetLayeredWindowAttributes(hwnd_, 0, static_cast<BYTE>(*alpha_), LWA_ALPHA);
  applying_ = false;
}

void FormWindow::SetTray(HICON icon, const std::wstring& tip) {
  // The icon of a window shown at the start comes with its controls, after the first paint:
  // under Wine, whose desktop process makes a window for each icon, adding it took 7 to 50 ms.
  if (!controlsMade_) {
    if (icon)
      trayLater_.emplace(icon, tip);
    else
      trayLater_.reset();
    return;
  }
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = hwnd_;
  data.uID = 1;
  if (!icon) {
    if (trayShown_) Shell_NotifyIconW(NIM_DELETE, &data);
    trayShown_ = false;
    return;
  }
  data.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
  data.uCallbackMessage = kTrayMessage;
  data.hIcon = icon;
  wcsncpy(data.szTip, tip.c_str(), std::size(data.szTip) - 1);
  trayShown_ = Shell_NotifyIconW(trayShown_ ? NIM_MODIFY : NIM_ADD, &data) || trayShown_;
}

void FormWindow::SetAlpha(int opacity) {
  const BYTE alpha = opacity < 0 || opacity > 255 ? 255 : static_cast<BYTE>(opacity);
  const LONG_PTR style = GetWindowLongPtrW(hwnd_, GWL_EXSTYLE);
  if (alpha == 255) {
    // An opaque window is an ordinary one: a layered window costs the system more to show.
    SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, style & ~static_cast<LONG_PTR>(WS_EX_LAYERED));
    alpha_.reset();
    return;
  }
  SetWindowLongPtrW(hwnd_, GWL_EXSTYLE, style | WS_EX_LAYERED);
  SetLayeredWindowAttributes(hwnd_, 0, alpha, LWA_ALPHA);
  alpha_ = alpha;
}

void FormWindow::SetDropTarget(Control* dropObject) {
  dropObject_ = dropObject;
  if (dropObject && !dropTarget_) {
    dropTarget_ = MakeDropTarget(*this);
    // Registering goes through OLE's machinery in another process under Wine, which costs more
    // than the whole window: it is done by a timer, whose tick comes after the first paint.
    SetTimer(hwnd_, kDropTimer, 1, nullptr);
  }
}

void FormWindow::PaintControl(Control& control, HWND hwnd) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  DrawControl(dc, control, hwnd, client);
  DrawWindowless(dc, hwnd);
  EndPaint(hwnd, &ps);
}

void FormWindow::DrawControl(HDC dc, Control& control, HWND hwnd, const RECT& place) {
  Rgb back = control.kind() == ControlKind::HtmlView ? colour::kWhite : control.backColour();
  // A picture button lightens under the mouse and darkens while it is pressed.
  if (control.kind() == ControlKind::PictureButton && hwnd && (hwnd == pressed_ || hwnd == hovered_)) {
    const auto shade = [dark = hwnd == pressed_](int c) {
      return dark ? c * (255 - 48) / 255 : c + (255 - c) * 48 / 255;
    };
    back = {shade(back.r), shade(back.g), shade(back.b)};
  }
  FillRect(dc, &place, BrushOf(back));
  if (control.kind() == ControlKind::Label && !control.text().empty()) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ToColorRef(control.textColour()));
    HGDIOBJ old = SelectObject(dc, FontOf(control));
    const std::wstring text = ToWide(control.text());
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX |
                  (control.align() == TextAlign::Center ? DT_CENTER : DT_LEFT);
    RECT r = place;
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, format);
    SelectObject(dc, old);
  } else if (control.kind() == ControlKind::PictureButton) {
    if (HBITMAP bitmap = PictureOf(control.picture())) {
      BITMAP info{};
      GetObjectW(bitmap, sizeof info, &info);
      HDC memory = CreateCompatibleDC(dc);
      HGDIOBJ old = SelectObject(memory, bitmap);
      const int x = place.left + (place.right - place.left - info.bmWidth) / 2,
                y = place.top + (place.bottom - place.top - info.bmHeight) / 2;
      BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
      GdiAlphaBlend(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, info.bmWidth, info.bmHeight, blend);
      SelectObject(memory, old);
      DeleteDC(memory);
    }
  }
}

void FormWindow::Command(HWND child, int code) {
  Control* control = ControlOf(child);
  if (!control || !form_ || applying_) return;
  switch (control->kind()) {
    case ControlKind::EditBox:
    case ControlKind::MultiLineEdit:
      if (code == EN_CHANGE) control->SyncText(FromWide(WindowText(child)));
      break;
    case ControlKind::CheckBox:
      if (code == BN_CLICKED) {
        control->SyncTicked(SendMessageW(child, BM_GETCHECK, 0, 0) == BST_CHECKED);
        control->RaiseClick();
      }
      break;
    case ControlKind::Button:
      if (code == BN_CLICKED) control->RaiseClick();
      break;
    case ControlKind::ListBox:
      if (code == LBN_SELCHANGE) {
        const auto row = static_cast<int>(SendMessageW(child, LB_GETCURSEL, 0, 0));
        if (row >= 0) control->RaiseSelect(row);
      }
      break;
    default:
      break;
  }
}

LRESULT FormWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (lParam) Command(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      Control* control = form_ ? ControlOf(reinterpret_cast<HWND>(lParam)) : nullptr;
      if (!control) break;
      auto dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, ToColorRef(control->textColour()));
      SetBkColor(dc, ToColorRef(control->backColour()));
      return reinterpret_cast<LRESULT>(BrushOf(control->backColour()));
    }
    case WM_SETCURSOR: {
      Control* control = form_ ? ControlOf(reinterpret_cast<HWND>(wParam)) : nullptr;
      // Over a drawn control: its cursor, wherever it is drawn.
      if (LOWORD(lParam) == HTCLIENT && form_ && (!control || IsDrawnByUs(control->kind()))) {
        const auto over = reinterpret_cast<HWND>(wParam);
        POINT at;
        GetCursorPos(&at);
        ScreenToClient(over, &at);
        if (Control* drawn = HitWindowless(over, at)) control = drawn;
      }
      if (control && LOWORD(lParam) == HTCLIENT && control->cursor() != CursorShape::Arrow) {
        SetCursor(LoadCursorW(nullptr, control->cursor() == CursorShape::Hand ? IDC_HAND : IDC_SIZEALL));
        return TRUE;
      }
      break;
    }
    case WM_ERASEBKGND:
      return 1;  // painted whole with the drawn controls, without flicker
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      RECT client;
      GetClientRect(hwnd_, &client);
      // Drawn off screen first, so that a label drawn again never flickers through its box.
      HDC memory = CreateCompatibleDC(dc);
      HBITMAP bitmap = CreateCompatibleBitmap(dc, std::max(1L, client.right), std::max(1L, client.bottom));
      HGDIOBJ old = SelectObject(memory, bitmap);
      FillRect(memory, &client, BrushOf(form_ ? form_->backColour() : colour::kLightGrey));
      DrawWindowless(memory, hwnd_);
      BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
             ps.rcPaint.bottom - ps.rcPaint.top, memory, ps.rcPaint.left, ps.rcPaint.top, SRCCOPY);
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
      EndPaint(hwnd_, &ps);
      if (IsWindowVisible(hwnd_)) host_.WindowPainted();
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:  // a second quick press on a label is a press too
    case WM_RBUTTONDOWN:
      if (PressWindowless(hwnd_, message == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : message, lParam)) return 0;
      break;
    case WM_TIMER:
      if (wParam == kDropTimer) {
        KillTimer(hwnd_, kDropTimer);
        if (form_ && dropTarget_ && UseOle())
          dropRegistered_ = RegisterDragDrop(hwnd_, static_cast<IDropTarget*>(dropTarget_)) == S_OK;
        return 0;
      }
      if (form_ && wParam >= 1 && wParam <= form_->timers().size()) form_->timers()[wParam - 1]->RaiseTick();
      return 0;
    case WM_CLOSE:
      // The window stays; the program decides what closing means.
      if (form_ && form_->onCloseRequest) form_->onCloseRequest();
      return 0;
    case WM_MOVE:
    case WM_SIZE:
      if (form_ && !applying_) {
        if (message == WM_SIZE && wParam == SIZE_MINIMIZED) {
          form_->SyncMinimised(true);
        } else if (!IsIconic(hwnd_)) {
          if (message == WM_SIZE) form_->SyncMinimised(false);
          RECT r;
          GetWindowRect(hwnd_, &r);
          form_->SyncGeometry({r.left, r.top, r.right - r.left, r.bottom - r.top});
        }
      }
      break;
    case kTrayMessage:
      if (form_) {
        int code = 0;
        switch (LOWORD(lParam)) {
          case WM_LBUTTONUP:
            code = 1;
            break;
          case WM_LBUTTONDBLCLK:
            code = 2;
            break;
          case WM_RBUTTONUP:
          case WM_CONTEXTMENU:
            code = 3;
            break;
          default:
            break;
        }
        if (code) form_->RaiseTrayEvent(code);
      }
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

LRESULT CALLBACK FormWindow::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* self = static_cast<FormWindow*>(create->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT FormWindow::HandleControl(Control& control, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      PaintControl(control, hwnd);
      return 0;
    // The text these windows draw is their text for whoever asks (screen readers, tests).
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(ToWide(control.text()).size());
    case WM_GETTEXT: {
      auto* out = reinterpret_cast<wchar_t*>(lParam);
      if (!out || wParam == 0) return 0;
      const std::wstring text = ToWide(control.text());
      const std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
      text.copy(out, n);
      out[n] = L'\0';
      return static_cast<LRESULT>(n);
    }
    case WM_ERASEBKGND:
      return 1;
    case kWebViewMessage:
      if (!webViews_.count(&control)) ShowAddress(control, hwnd);
      return 0;
    case WM_SIZE:
      if (WebView* web = WebViewOf(control)) web->Fit();
      return 0;
    case WM_MOUSEMOVE:
      if (control.kind() == ControlKind::PictureButton && hovered_ != hwnd) {
        if (hovered_) InvalidateRect(hovered_, nullptr, FALSE);
        hovered_ = hwnd;
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      if (hovered_ == hwnd) {
        hovered_ = nullptr;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (PressWindowless(hwnd, message, lParam)) return 0;
      if (control.kind() == ControlKind::PictureButton) {
        SetCapture(hwnd);
        pressed_ = hwnd;
        InvalidateRect(hwnd, nullptr, FALSE);
      } else if (form_) {
        control.RaiseLeftPress();
      }
      return 0;
    case WM_LBUTTONUP:
      if (pressed_ == hwnd) {
        pressed_ = nullptr;
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        RECT client;
        GetClientRect(hwnd, &client);
        const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (form_ && PtInRect(&client, at)) control.RaiseClick();
      }
      return 0;
    case WM_RBUTTONDOWN:
      if (!PressWindowless(hwnd, message, lParam) && form_) control.RaiseRightPress();
      return 0;
    // A container passes on what its children tell their parent.
    case WM_COMMAND:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return Handle(message, wParam, lParam);
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK FormWindow::ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  Control* control = self && self->form() ? self->ControlOf(hwnd) : nullptr;
  if (!control) return DefWindowProcW(hwnd, message, wParam, lParam);
  return self->HandleControl(*control, hwnd, message, wParam, lParam);
}

LRESULT FormWindow::HandleSubclassed(Control& control, HWND hwnd, UINT message, WPARAM wParam,
                                     LPARAM lParam) {
  if (!form_) return DefSubclassProc(hwnd, message, wParam, lParam);
  if (control.kind() == ControlKind::KeyBox) {
    if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
      const auto vk = static_cast<int>(wParam);
      const bool repeat = (lParam >> 30) & 1;
      if (repeat || vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LWIN || vk == VK_RWIN)
        return 0;
      Hotkey pressed;
      if (GetKeyState(VK_CONTROL) < 0) pressed.modifiers |= modifier::kCtrl;
      if (GetKeyState(VK_MENU) < 0) pressed.modifiers |= modifier::kAlt;
      if (GetKeyState(VK_SHIFT) < 0) pressed.modifiers |= modifier::kShift;
      if (GetKeyState(VK_LWIN) < 0 || GetKeyState(VK_RWIN) < 0) pressed.modifiers |= modifier::kWin;
      pressed.key = KeyByVirtualKey(vk);
      Text written = HotkeyText(pressed);
      if (!pressed.key) written += "?";  // a key without a name here: the program refuses it
      if (control.onKeyCombination) control.onKeyCombination(written);
      return 0;
    }
    // The characters of those keys go nowhere (and Alt with a letter does not beep).
    if (message == WM_CHAR || message == WM_SYSCHAR) return 0;
  }
  switch (message) {
    case WM_CHAR:
      if (control.kind() == ControlKind::EditBox) {
        const int code = KeyCode(wParam);
        // The program decides what Enter does (and a single-line edit box would beep at it).
        if (code == 13) {
          if (form_) control.RaiseKeyPress(13);
          return 0;
        }
        const LRESULT result = DefSubclassProc(hwnd, message, wParam, lParam);
        if (code != 0 && form_) control.RaiseKeyPress(code);
        return result;
      }
      break;
    case WM_LBUTTONDOWN:
      if (control.kind() == ControlKind::EditBox && form_) control.RaiseLeftPress();
      break;
    case WM_RBUTTONDOWN:
      if (control.kind() == ControlKind::ListBox) {
        if (form_) control.RaiseRightPress();
        return 0;
      }
      break;
    default:
      break;
  }
  return DefSubclassProc(hwnd, message, wParam, lParam);
}

LRESULT CALLBACK FormWindow::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR data) {
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_NCDESTROY) RemoveWindowSubclass(hwnd, SubclassProc, 1);
  if (!self) return DefSubclassProc(hwnd, message, wParam, lParam);
  return self->HandleSubclassed(*reinterpret_cast<Control*>(data), hwnd, message, wParam, lParam);
}

}  // namespace quarvel::win32
