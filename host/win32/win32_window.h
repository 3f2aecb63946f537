#pragma once
// The window of one Form on Windows: a top-level window that draws the form's labels and shape
// boxes itself, one child window per other control, and one system timer per timer of the form. Changes of
// the form's properties arrive through FormView; what the user does is raised back on the form's controls.
#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "core/form.h"

namespace quarvel::win32 {

class Win32Host;
class WebView;

// Messages of the program's own.
inline constexpr UINT kTrayMessage = WM_APP + 1;     // from the window's notification-area icon
inline constexpr UINT kPostedMessage = WM_APP + 2;   // tasks handed to Post are waiting
inline constexpr UINT kWebViewMessage = WM_APP + 3;  // an HTML view's control is to be made

class FormWindow : public FormView {
 public:
  // Creates the window hidden, with its controls and timers as the form describes them. With
  // controlsLater the controls' windows are made by MakeControls: until then the window draws
  // them itself, which spares a window shown at the program's start their making before its
  // first paint.
  FormWindow(Win32Host& host, Form& form, bool controlsLater = false);
  ~FormWindow() override;
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  HWND hwnd() const { return hwnd_; }
  Form* form() const { return form_; }
  // Stops the timers, hides the window and forgets the form; raises no more events.
  void Detach();
  // Makes the windows of the controls, if they were left for later, gives the focus to the
  // control that asked for it meanwhile, and shows the notification-area icon asked for.
  void MakeControls();
  bool controlsMade() const { return controlsMade_; }
  // Gives the control the keyboard focus, or once its window is made.
  void Focus(Control& control);
  HWND HandleOf(const Control& control) const;
  // The web control of an HTML view, once it has been made.
  WebView* WebViewOf(const Control& control) const;

  // The notification-area icon of this window; icon 0 removes it.
  void SetTray(HICON icon, const std::wstring& tip);
  void SetAlpha(int opacity);
  // Everything dropped on the window goes to this drop object.
  void SetDropTarget(Control* dropObject);
  Control* dropTarget() const { return form_ ? dropObject_ : nullptr; }

  void ControlChanged(Control& control, Property what) override;
  void WindowChanged(WindowProperty what) override;
  void TimerChanged(Timer& timer) override;

  // The window classes; registered once per process.
  static void RegisterClasses();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR data);
  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleControl(Control& control, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT HandleSubclassed(Control& control, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void Command(HWND child, int code);
  void PaintControl(Control& control, HWND hwnd);
  void DrawControl(HDC dc, Control& control, HWND hwnd, const RECT& place);
  // Labels and shape boxes without windows of their own: drawn, hit and given their cursor by
  // the window they lie in (the form's, or a box's that has to be a window).
  void ChooseWindowless();
  void MakeChildren();
  // Drawn by the window it lies in: a windowless control, or any while the windows are to come.
  bool Drawn(const Control& control) const;
  // The look of a system control (edit box, list, button, check box) whose window is to come.
  void DrawStandIn(HDC dc, Control& control, const RECT& place);
  HWND HostOf(const Control& control) const;
  bool DrawnPlace(const Control& control, RECT& place, RECT& clip) const;
  void DrawWindowless(HDC dc, HWND host);
  Control* HitWindowless(HWND host, POINT at) const;
  bool PressWindowless(HWND host, UINT message, LPARAM lParam);
  void ShowAddress(Control& control, HWND hwnd);
  HWND CreateControl(Control& control);
  void ApplyControl(Control& control, HWND hwnd, Property what);
  void ApplyGeometry();
  void ApplyVisibility();
  Control* ControlOf(HWND hwnd) const;
  HFONT FontOf(const Control& control);
  HBRUSH BrushOf(Rgb colour);
  HBITMAP PictureOf(Picture picture);  // loaded on first use

  Win32Host& host_;
  Form* form_;
  HWND hwnd_ = nullptr;
  std::map<const Control*, HWND> handles_;
  std::set<const Control*> windowless_;
  std::map<HWND, Control*> controls_;
  std::map<std::pair<int, bool>, HFONT> fonts_;
  std::map<COLORREF, HBRUSH> brushes_;
  std::map<Picture, HBITMAP> pictures_;
  std::map<const Control*, std::unique_ptr<WebView>> webViews_;
  Control* dropObject_ = nullptr;
  void* dropTarget_ = nullptr;  // the IDropTarget, registered by a timer after the first paint
  bool dropRegistered_ = false;
  bool trayShown_ = false;
  std::optional<int> alpha_;       // the layered window's opacity, once set
  bool applying_ = false;          // the program is changing the window: no echo back
  bool controlsMade_;              // the controls' windows are there (or are not to be made later)
  bool shown_ = false;             // the window has shown once
  bool placeLater_ = false;        // moved or put on top before it first showed
  Control* focusLater_ = nullptr;  // asked for the focus before its window was made
  std::optional<std::pair<HICON, std::wstring>> trayLater_;  // the icon asked for meanwhile
  HWND pressed_ = nullptr;                                   // a picture button that holds the mouse
  HWND hovered_ = nullptr;                                   // the picture button under the mouse
};

// Loads the common controls (for the controls' windows, the subclassing of system controls and
// the balloon tool-tip) once: with the first of those, not with the program.
void UseCommonControls();

// The OLE drop target of a window (win32_drop.cpp); released with ReleaseDropTarget.
void* MakeDropTarget(FormWindow& window);
void ReleaseDropTarget(void* target);

}  // namespace quarvel::win32
