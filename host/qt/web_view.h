#pragma once
// HTML views on the Qt desktop. The web engine is big (it takes about 90 ms and 85 MB merely
// to be linked), so it lives in a module of its own, quarvel-web.so beside the program (or in
// its lib folder), loaded when the first HTML view is shown, and never before the program's
// first window has been painted. Without the module the views stay empty.
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "host/text.h"

namespace quarvel {

// One view made by the module. Its widget belongs to the parent given at creation.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual QWidget* widget() = 0;
  // Shows a local page or a web address. A local page may load remote scripts, style sheets
  // and images, and files of its own folder; it may not read other local files or send the
  // view to another local file.
  virtual void Show(const QUrl& address) = 0;
};

// What the module offers; the program finds it by the name kWebModuleEntry.
struct WebModule {
  // A new view. newWindow receives the http and https addresses that the page opens in a new
  // window (target "_blank", window.open); other schemes are dropped.
  WebView* (*makeView)(QWidget* parent, std::function<void(const QUrl&)> newWindow);
  // Releases what the module holds for all views; every view must be gone.
  void (*shutdown)();
};
inline constexpr const char kWebModuleEntry[] = "QuarvelWebModule";
inline constexpr const char kWebModuleFile[] = "quarvel-web.so";

// The place of an HTML view in a window: white until the engine is there, then the view.
class HtmlViewFrame : public QWidget {
 public:
  HtmlViewFrame(QWidget* parent, std::function<void(const QUrl&)> newWindow);
  ~HtmlViewFrame() override;
  // The view shows this address once the engine is loaded.
  void SetAddress(const QUrl& address);
  const QUrl& address() const { return address_; }
  // The view, once the engine has made it; nullptr before (and without the module).
  WebView* view() const { return view_; }
  // Whether the frame waits for the engine to show its address.
  bool waiting() const;
  // Called once the engine is there: makes the view and shows the address.
  void MakeView(const WebModule& module);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::function<void(const QUrl&)> newWindow_;
  QUrl address_;
  WebView* view_ = nullptr;
};

// When the engine may be loaded, and the loaded module.
class WebViews {
 public:
  // A window is on the screen: the engine may come once this event is over. Cheap to call.
  static void Painted();
  // The module's file looked up beside the program, then in its lib folder; nullptr and one
  // line on stderr when it cannot be loaded.
  static const WebModule* Module();
  // Releases the engine; called when the last window is gone, before the application object.
  static void Shutdown();
  // A frame that waits for the engine.
  static void Request(HtmlViewFrame* frame);
  // Whether the engine has been loaded, or found missing.
  static bool Settled();
  // Whether views can come: the module is loaded, or not tried yet and its file is there.
  static bool MayCome();
  // Runs the task once the waiting frames have their views (or the engine is found missing),
  // unless the context is gone by then. The engine comes after the first window is on the
  // screen, or three seconds after a task is queued, whichever is first.
  static void WhenSettled(QObject* context, std::function<void()> task);
};

// How an address of the program (GBK) becomes a URL: http, https and file addresses as they
// are, anything else a program path of a local file; "" is about:blank.
QUrl HtmlViewUrl(const Text& address);

}  // namespace quarvel
