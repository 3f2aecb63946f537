// The web engine module: HTML views on Qt WebEngine. Built as quarvel-web.so and loaded by the
// program when its first HTML view is shown (host/qt/web_view.cpp).
//
// The pages shown are local files put together partly from what the network sent. They may
// load their own folder's files and anything from the web; they may not read other local files,
// send the view to another local file, or hand anything but http and https to the browser.
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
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

// Whether a file lies in the folder (or below it), after ".." and links are resolved.
bool IsInsideFolder(const QString& file, const QString& folder) {
  const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
  QString canonicalFile = QFileInfo(file).canonicalFilePath();
  if (canonicalFile.isEmpty()) canonicalFile = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
  return !canonicalFolder.isEmpty() && canonicalFile.startsWith(canonicalFolder + QLatin1Char('/'));
}

// Whether a page may load a local file as this kind of part: only what a page is drawn from
// (style sheets, scripts, images, fonts), never to be read by a script.
bool IsDrawingPart(QWebEngineUrlRequestInfo::ResourceType type) {
  switch (type) {
    case QWebEngineUrlRequestInfo::ResourceTypeStylesheet:
    case QWebEngineUrlRequestInfo::ResourceTypeScript:
    case QWebEngineUrlRequestInfo::ResourceTypeImage:
    case QWebEngineUrlRequestInfo::ResourceTypeFontResource:
    case QWebEngineUrlRequestInfo::ResourceTypeFavicon:
      return true;
    default:
      return false;
  }
}

// A local page loads files only from its own folder, and only as parts it is drawn from; web
// pages load no local files at all.
class FileGuard : public QWebEngineUrlRequestInterceptor {
 public:
  using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
  void interceptRequest(QWebEngineUrlRequestInfo& info) override {
    const QUrl url = info.requestUrl();
    if (!url.isLocalFile() && url.scheme() != QLatin1String("file")) return;
    // The page itself: the views are sent only to the addresses the program gives, which
    // acceptNavigationRequest checks.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) return;
    const QUrl page = info.firstPartyUrl();
    const bool allowed = IsDrawingPart(info.resourceType()) && page.isLocalFile() &&
                         IsInsideFolder(url.toLocalFile(), QFileInfo(page.toLocalFile()).absolutePath());
    if (!allowed) info.block(true);
  }
};

// The page that the program sent the view to, and nothing else local.
class GuardedPage : public QWebEnginePage {
 public:
  GuardedPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QUrl&)> newWindow)
      : QWebEnginePage(profile, parent), newWindow_(std::move(newWindow)) {
    // A new window (target "_blank", window.open) is never made: its address goes to the
    // browser when it is a web address.
    connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
      const QUrl url = request.requestedUrl();
      if (IsWebAddress(url) && newWindow_) newWindow_(url);
    });
  }
  QUrl allowed;  // the local page the program asked for

 protected:
  // What the pages' scripts print is theirs; nothing of it is logged.
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {
  }
  bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
    if (url.isLocalFile() || url.scheme() == QLatin1String("file")) return isMainFrame && url == allowed;
    const QString scheme = url.scheme().toLower();
    // Web pages, and the empty or inline frames that pages build for themselves.
    return IsWebAddress(url) || scheme == QLatin1String("about") || scheme == QLatin1String("data") ||
           scheme == QLatin1String("blob");
  }

 private:
  std::function<void(const QUrl&)> newWindow_;
};

QWebEngineProfile* profile = nullptr;

QWebEngineProfile* Profile() {
  if (profile) return profile;
  // Off the record: nothing of the pages is kept on disk.
  profile = new QWebEngineProfile();
  profile->setUrlRequestInterceptor(new FileGuard(profile));
  QWebEngineSettings* settings = profile->settings();
  // Files of the page's own folder are reachable (FileGuard decides which and how).
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
  settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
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
