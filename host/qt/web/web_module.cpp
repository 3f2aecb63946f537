// The web engine module: HTML views on Qt WebEngine. Built as quarvel-web.so and loaded by the
// program when its first HTML view is shown (host/qt/web_view.cpp).
//
// The pages shown are local files put together partly from what the network sent, and their
// folder holds the user's settings. A page may load anything from the web and, of local files,
// only itself and the style sheet beside it; it may not send the view to another local file or
// hand anything but http and https to the browser. Nothing it does without the user reaches
// the user: no browser starts but on a click or key press in the view, one per press, and no
// dialog of any kind.
#include <QApplication>
#include <QAuthenticator>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include "host/qt/web_view.h"

namespace quarvel {
namespace {

bool IsWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The one local file a page may load besides itself: the style sheet beside it (the mini web
// pop-up's; the fetched content names it).
bool IsStyleSheetBeside(const QUrl& file, const QUrl& page) {
  return file.isLocalFile() && page.isLocalFile() &&
         QDir::cleanPath(file.toLocalFile()) ==
             QDir::cleanPath(QFileInfo(page.toLocalFile()).absolutePath() + QStringLiteral("/css.css"));
}

// Local files reach a page only as the page itself and its style sheet; web pages load no local
// files at all. Scripts, images, frames and reads of other files are refused: a canvas could
// otherwise give a script the pixels of the user's pictures, and a read the user's settings.
// The profile's guard lets through no local file but pages and style sheets; each page's own
// guard then lets through only its own style sheet.
bool IsLocal(const QUrl& url) {
  return url.isLocalFile() || url.scheme().toLower() == QLatin1String("file");
}

class FileGuard : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    if (!IsLocal(info.requestUrl())) return;
    // The page itself: the views are sent only to the addresses the program gives, which
    // acceptNavigationRequest checks.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame ||
        info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeStylesheet)
      return;
    info.block(true);
  }
};

class StyleSheetGuard : public QWebEngineUrlRequestInterceptor {
 public:
  StyleSheetGuard(QObject* parent, const QUrl& page) : QWebEngineUrlRequestInterceptor(parent), page_(page) {}
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (!IsLocal(url) || info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
    if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeStylesheet ||
        !IsStyleSheetBeside(url, page_))
      info.block(true);
  }

 private:
  const QUrl& page_;
};

// How long a press in the view lets the page open one new window. The engine itself would let a
// script act on a press for 5 s, a timer's script too; a link or button that the user pressed
// opens its window at once, so a shorter time leaves a page's timers less room.
constexpr int kGestureMs = 3000;

// The page that the program sent the view to, and nothing else local.
class GuardedPage : public QWebEnginePage {
 public:
  GuardedPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QUrl&)> newWindow)
      : QWebEnginePage(profile, parent), newWindow_(std::move(newWindow)) {
    setUrlRequestInterceptor(new StyleSheetGuard(this, allowed));
    // A new window (target "_blank", window.open) is never made: its address goes to the
    // browser when it is a web address, and only when the user asked for it by a press in the
    // view; one press, one browser.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
      const QUrl url = request.requestedUrl();
      if (!request.isUserInitiated() || gesture_.hasExpired()) return;
      gesture_ = QDeadlineTimer(0);  // spent
      if (IsWebAddress(url) && newWindow_) newWindow_(url);
    });
    // Nothing the page asks for on its own is granted, and nothing is asked of the user.
    connect(this, &QWebEnginePage::authenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator) { *authenticator = QAuthenticator(); });
    connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
            [](const QUrl&, QAuthenticator* authenticator, const QString&) {
              *authenticator = QAuthenticator();
            });
    connect(this, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl& origin, Feature feature) {
              setFeaturePermission(origin, feature, PermissionDeniedByUser);
            });
    connect(this, &QWebEnginePage::fullScreenRequested, this,
            [](QWebEngineFullScreenRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(this, &QWebEnginePage::selectClientCertificate, this,
            [](QWebEngineClientCertificateSelection selection) { selection.selectNone(); });
  }
  QUrl allowed;  // the local page the program asked for

  // The user pressed a mouse button or a key in the view.
  void Pressed() { gesture_ = QDeadlineTimer(kGestureMs); }

 protected:
  // What the pages' scripts print is theirs; nothing of it is logged.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {
  }
  // No script dialogs: an alert is dropped, a question answered no, a prompt refused. Only the
  // engine's own question before a page is left is answered yes, so that a page cannot hold the
  // view.
  void javaScriptAlert(const QUrl&, const QString&) override {}
  bool javaScriptConfirm(const QUrl&, const QString& message) override {
    return message ==
           QCoreApplication::translate(
               "QWebEnginePage",
               "Are you sure you want to leave this page? Changes that you made may not be saved.");
  }
  bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override { return false; }
  QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override { return {}; }
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (url.isLocalFile() || url.scheme() == QLatin1String("file")) return isMainFrame && url == allowed;
    const QString scheme = url.scheme().toLower();
    // Web pages, and the empty or inline frames that pages build for themselves.
    return IsWebAddress(url) || scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
           scheme == QLatin1String("blob");
  }

 private:
  std::function<void(const QUrl&)> newWindow_;
  QDeadlineTimer gesture_{0};  // expired: no press to act on
};

// Tells a page of the presses of the user in its view (the engine's widgets inside it take them).
class PressWatch : public QObject {
 public:
  PressWatch(QWidget* view, GuardedPage* page) : QObject(view), view_(view), page_(page) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) && page_ &&
        watched->isWidgetType()) {
      auto* widget = static_cast<QWidget*>(watched);
      if (widget == view_ || view_->isAncestorOf(widget)) page_->Pressed();
    }
    return false;
  }

 private:
  QWidget* view_;
  QPointer<GuardedPage> page_;
};

QWebEngineProfile* profile = nullptr;

QWebEngineProfile* Profile() {
  if (profile) return profile;
  // Off the record: nothing of the pages is kept on disk.
  profile = new QWebEngineProfile();
  profile->setUrlRequestInterceptor(new FileGuard(profile));
  QWebEngineSettings* settings = profile->settings();
  // A local page may load its style sheet (without this the engine refuses it); the guards
  // refuse every other local file. No window opens by script.
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
  settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
  settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
  settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
  return profile;
}

class EngineView : public WebView {
 public:
  EngineView(QWidget* parent, std::function<void(const QUrl&)> newWindow)
      : view_(new QWebEngineView(parent)) {
    page_ = new GuardedPage(Profile(), view_, std::move(newWindow));
    view_->setPage(page_);
    view_->setContextMenuPolicy(Qt::NoContextMenu);
    new PressWatch(view_, page_);
    // The view goes with its parent; this object goes with the view.
    QObject::connect(view_, &QObject::destroyed, [this] { delete this; });
  }
  QWidget* widget() override { return view_; }
  void Show(const QUrl& address) override {
    if (!page_) return;
    page_->allowed = address.isLocalFile() ? address : QUrl();
    page_->load(address);
  }

 private:
  QWebEngineView* view_;
  QPointer<GuardedPage> page_;
};

WebView* MakeView(QWidget* parent, std::function<void(const QUrl&)> newWindow) {
  // The views draw through Qt Quick, whose default renderer loads a whole OpenGL stack (with a
  // software GL, some 37 MB) for small pages that its software renderer draws as well. It is
  // chosen once, before the first view: Qt warns about a choice made after that.
  static bool rendererChosen = false;
  if (!rendererChosen) QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
  rendererChosen = true;
  return new EngineView(parent, std::move(newWindow));
}

void Shutdown() {
  delete profile;
  profile = nullptr;
}

}  // namespace
}  // namespace quarvel

extern "C" __attribute__((visibility("default")))
const quarvel::WebModule QuarvelWebModule{quarvel::MakeView, quarvel::Shutdown};
