#include "host/qt/web_view.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPalette>
#include <QResizeEvent>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <vector>

#include "host/posix/gbk_convert.h"
#include "host/posix/posix_files.h"

namespace quarvel {
namespace {

bool painted = false;
bool loadQueued = false;
bool tried = false;
const WebModule* module = nullptr;
std::vector<QPointer<HtmlViewFrame>> waiting;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> settledTasks;

QtMessageHandler previousHandler = nullptr;

// The engine takes its switches from this variable, once, when it starts with its first view.
constexpr char kEngineFlags[] = "QTWEBENGINE_CHROMIUM_FLAGS";
// The variable as the program found it, while the program's own switches stand in it.
std::optional<QByteArray> flagsFound;
bool flagsLent = false;

// The engine asks for a shared GL context made before the application object; the views draw
// without GL (--disable-gpu), and making that context at every start would cost the program
// about 60 MB and a slower first paint, so the engine's two lines about it are dropped.
void DropEngineGlNotes(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("Qt WebEngine seems to be initialized from a plugin")) ||
      message.trimmed() == QLatin1String("No suitable graphics backend found"))
    return;
  if (previousHandler) previousHandler(type, context, message);
}

void PrepareEngine() {
  previousHandler = qInstallMessageHandler(DropEngineGlNotes);
  if (qEnvironmentVariableIsSet(kEngineFlags)) flagsFound = qgetenv(kEngineFlags);
  // The views show small pages: no GPU process, one renderer for all of them.
  QByteArray flags = flagsFound.value_or("--disable-gpu --renderer-process-limit=1");
  // The engine refuses to start as root unless told to go without its sandbox; programs run as
  // root in containers and on build machines.
  // Without the sandbox its zygote processes serve nothing either (two processes, some 13 MB).
  if (::geteuid() == 0 && !flags.contains("--no-sandbox")) flags += " --no-sandbox --no-zygote";
  qputenv(kEngineFlags, flags.trimmed());
  flagsLent = true;
  // The engine's start-up report is for its own developers (QT_LOGGING_RULES still wins).
  QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
}

// Once the engine has started, the programs that this one starts (the browser among them, which
// may be built on the same engine) get the variable back as the program found it.
void GiveBackEngineFlags() {
  if (!flagsLent) return;
  flagsLent = false;
  if (flagsFound)
    qputenv(kEngineFlags, *flagsFound);
  else
    qunsetenv(kEngineFlags);
}

// Beside the program, in its lib folder, or where an installation puts it (under /usr:
// /usr/lib/<multiarch>/quarvel), by a path relative to the program's folder, so that an
// installed tree moved elsewhere still finds it.
QStringList ModuleCandidates() {
  const QString folder = QCoreApplication::applicationDirPath();
  const QString file = QLatin1String(kWebModuleFile);
  return {folder + QLatin1Char('/') + file, folder + QStringLiteral("/lib/") + file,
          QDir::cleanPath(folder + QStringLiteral("/" QUARVEL_MODULE_DIR_FROM_BIN "/") + file)};
}

// Code that another user could have changed is not run: the module, the folder it lies in and
// the folder its name was found in must all be beyond other users' reach.
bool OthersCannotChange(const QString& candidate, const QString& resolved) {
  const auto native = [](const QString& path) { return QFile::encodeName(path).toStdString(); };
  return posix::OnlyUserMayChange(native(resolved)) &&
         posix::OnlyUserMayChange(native(QFileInfo(resolved).absolutePath())) &&
         posix::OnlyUserMayChange(native(QFileInfo(candidate).absolutePath()));
}

const WebModule* Load() {
  QString errors;
  for (const QString& candidate : ModuleCandidates()) {
    if (!QFileInfo::exists(candidate)) continue;
    const QString resolved = QFileInfo(candidate).canonicalFilePath();
    if (resolved.isEmpty() || !OthersCannotChange(candidate, resolved)) {
      errors = candidate + QStringLiteral(" or its folder may be changed by another user");
      break;
    }
    PrepareEngine();
    void* library = ::dlopen(QFile::encodeName(resolved).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      errors = QString::fromLocal8Bit(::dlerror());
      break;
    }
    if (auto* found = static_cast<const WebModule*>(::dlsym(library, kWebModuleEntry))) return found;
    errors = candidate + QStringLiteral(" is no web module");
    break;
  }
  if (errors.isEmpty())
    errors = QStringLiteral("none of %1 is there").arg(ModuleCandidates().join(QStringLiteral(", ")));
  std::fprintf(stderr, "quarvel: web pages are not shown: %s\n", errors.toLocal8Bit().constData());
  return nullptr;
}

void ServeWaiting() {
  loadQueued = false;
  std::vector<QPointer<HtmlViewFrame>> frames;
  frames.swap(waiting);
  if (const WebModule* m = WebViews::Module())
    for (const QPointer<HtmlViewFrame>& frame : frames)
      if (frame) frame->MakeView(*m);
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> tasks;
  tasks.swap(settledTasks);
  for (auto& [context, task] : tasks)
    if (context) task();
}

void QueueLoad() {
  if (loadQueued || !painted || (waiting.empty() && settledTasks.empty())) return;
  loadQueued = true;
  // After the event that showed a window: it is on the screen before the engine is loaded.
  QTimer::singleShot(0, qApp, ServeWaiting);
}

}  // namespace

QUrl HtmlViewUrl(const Text& address) {
  if (address.empty()) return QUrl(QStringLiteral("about:blank"));
  const QUrl url(QString::fromStdString(posix::GbkToUtf8(address)));
  const QString scheme = url.scheme().toLower();
  if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                        scheme == QLatin1String("file")))
    return url;
  return QUrl::fromLocalFile(QString::fromStdString(posix::ToNativePath(address)));
}

HtmlViewFrame::HtmlViewFrame(QWidget* parent, std::function<void(const QUrl&)> newWindow)
    : QWidget(parent), newWindow_(std::move(newWindow)) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);
}

HtmlViewFrame::~HtmlViewFrame() = default;

bool HtmlViewFrame::waiting() const {
  return !view_ && !address_.isEmpty() && address_ != QUrl(QStringLiteral("about:blank")) &&
         !WebViews::Settled();
}

void HtmlViewFrame::SetAddress(const QUrl& address) {
  address_ = address;
  if (view_)
    view_->Show(address_);
  else if (address_ != QUrl(QStringLiteral("about:blank")))  // an empty view needs no engine
    WebViews::Request(this);
}

void HtmlViewFrame::MakeView(const WebModule& m) {
  if (view_) return;
  view_ = m.makeView(this, newWindow_);
  GiveBackEngineFlags();  // the engine has started with the view
  view_->widget()->setGeometry(rect());
  view_->widget()->show();
  view_->Show(address_);
}

void HtmlViewFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_) view_->widget()->setGeometry(rect());
}

void WebViews::Painted() {
  if (painted) return;
  painted = true;
  QueueLoad();
}

const WebModule* WebViews::Module() {
  if (!tried) {
    tried = true;
    module = Load();
  }
  return module;
}

void WebViews::Request(HtmlViewFrame* frame) {
  for (const QPointer<HtmlViewFrame>& f : waiting)
    if (f == frame) return;
  waiting.emplace_back(frame);
  QueueLoad();
}

bool WebViews::Settled() {
  return tried;
}

bool WebViews::MayCome() {
  if (tried) return module != nullptr;
  for (const QString& candidate : ModuleCandidates())
    if (QFileInfo::exists(candidate)) return true;
  return false;
}

void WebViews::WhenSettled(QObject* context, std::function<void()> task) {
  if (tried && waiting.empty()) {
    task();
    return;
  }
  settledTasks.emplace_back(context, std::move(task));
  QTimer::singleShot(3000, qApp, [] {
    painted = true;
    QueueLoad();
  });
}

void WebViews::Shutdown() {
  waiting.clear();
  if (module) module->shutdown();
}

}  // namespace quarvel
