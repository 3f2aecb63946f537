#include "host/qt/qt_host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindow>

#include "host/posix/gbk_convert.h"
#include "host/posix/posix_files.h"
#include "host/qt/balloon.h"
#include "host/qt/first_paint.h"
#include "host/qt/qt_form_view.h"
#include "host/qt/qt_text.h"
#include "host/qt/tray_menu.h"
#include "host/qt/web_view.h"

// The images live in a static library; they have to be registered by hand.
static void InitQuarvelResources() {
  Q_INIT_RESOURCE(resources);
}

namespace quarvel {
namespace {

Text WithoutTrailingBackslash(Text path) {
  while (path.size() > 1 && path.back() == '\\') path.pop_back();
  return path;
}

// A folder as a GBK path ending in a backslash; "" when it cannot be written in GBK.
Text FolderPath(const QString& folder) {
  bool ok = false;
  Text path = posix::FromNativePath(QDir::cleanPath(folder).toStdString(), &ok);
  if (!ok || path.empty()) return "";
  if (path.back() != '\\') path += '\\';
  return path;
}

// Notes where mouse buttons go down, for dragging windows from the point where the drag began.
class PressWatcher : public QObject {
 public:
  explicit PressWatcher(QPoint& lastPress) : lastPress_(lastPress) { qApp->installEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) {
      lastPress_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
      // A click activates the window it falls on, as on any desktop, also where no window
      // manager does it: the shop box takes the keyboard at start, and a click on MainWindow
      // must bring it back there.
      if (auto* widget = qobject_cast<QWidget*>(watched)) {
        QWidget* window = widget->window();
        if (window != QApplication::activeWindow() && !(window->windowType() == Qt::Popup) &&
            !(window->windowType() == Qt::ToolTip))
          window->activateWindow();
      }
    }
    return false;
  }

 private:
  QPoint& lastPress_;
};

bool OnWayland() {
  return QGuiApplication::platformName().startsWith(QStringLiteral("wayland"));
}

}  // namespace

QtHost::QtHost() : pressWatcher_(std::make_unique<PressWatcher>(lastPress_)) {
  InitQuarvelResources();
}

QtHost::~QtHost() {
  delete balloon_.data();
  for (auto& [form, icon] : trayIcons_) delete icon;
  // The forms may be gone already: the windows are deleted without touching them.
  for (auto& [form, window] : windows_) {
    window->Detach();
    delete window;
  }
  for (const QPointer<FormWindow>& window : leaving_) delete window.data();
  // The HTML views went with their windows; the web engine goes before the application.
  WebViews::Shutdown();
}

// Files.

std::optional<Bytes> QtHost::ReadFileBytes(const Text& path) {
  return posix::ReadFileBytes(ShortcutFile(path));
}
bool QtHost::WriteFileBytes(const Text& path, const Bytes& bytes) {
  return posix::WriteFileBytes(ShortcutFile(path), bytes);
}
bool QtHost::FileExists(const Text& path) {
  return posix::FileExists(ShortcutFile(path));
}
bool QtHost::RemoveFile(const Text& path) {
  return posix::RemoveFile(ShortcutFile(path));
}
bool QtHost::MakeDirectory(const Text& path) {
  return posix::MakeDirectory(path);
}

namespace {

// An installed program (bin/quarvel with its menu entry in share/applications beside bin, as
// under /usr) shares its folder with other programs and with every user of the machine: root
// may write /usr/bin, but no one's settings belong there.
bool IsInstalledProgramFolder(const QString& folder) {
  return QFileInfo::exists(folder + QStringLiteral("/" QUARVEL_DESKTOP_ENTRY_FROM_BIN));
}

// The program may keep its files in the folder: the folder is the user's and no other user may
// write it (whoever could would plant links, FIFOs or pages of his own among the program's
// files), the user may write there, the folder is not read-only (no write permission bit at all
// counts as read-only, for root too), it is not an installation's shared folder, and its path
// can be written as a program path: in GBK, and without a backslash, which a program path would
// take for a separator.
bool CanKeepFilesIn(const QString& folder) {
  if (folder.isEmpty() || folder.contains(QLatin1Char('\\')) || IsInstalledProgramFolder(folder))
    return false;
  bool ok = false;
  posix::FromNativePath(folder.toStdString(), &ok);
  if (!ok) return false;
  const QByteArray native = QFile::encodeName(folder);
  struct stat st {};
  return ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         posix::OnlyUserMayChange(st) && (st.st_mode & 0222) != 0 && ::access(native.constData(), W_OK) == 0;
}

// The settings files that may stand beside the program as a preset for its users.
const char* const kPresetFiles[] = {"config.ini", "PelloretBox.ini"};

// A settings file that the user's folder lacks starts as a copy of the one beside the program,
// byte for byte, made the user's own (writable, whatever the preset's mode). Presets come only
// from a folder that no other user may change, and only from regular files.
void CopyPresets(const QString& from, const QString& to) {
  if (!posix::OnlyUserMayChange(QFile::encodeName(from).toStdString())) return;
  for (const char* name : kPresetFiles) {
    const QString presetPath = from + QLatin1Char('/') + QLatin1String(name);
    QFile own(to + QLatin1Char('/') + QLatin1String(name));
    if (own.exists() || !posix::OnlyUserMayChange(QFile::encodeName(presetPath).toStdString())) continue;
    const std::optional<Bytes> bytes = posix::ReadNativeFile(QFile::encodeName(presetPath).toStdString());
    if (!bytes) continue;
    if (!own.open(QIODevice::WriteOnly | QIODevice::NewOnly)) continue;
    if (own.write(bytes->data(), static_cast<qint64>(bytes->size())) != static_cast<qint64>(bytes->size()) ||
        !own.flush()) {
      own.close();
      own.remove();
    }
  }
}

}  // namespace

Text QtHost::ChooseRunDirectory(const QString& programFolder, const QString& userDataFolder) {
  const QString own = QDir::cleanPath(programFolder);
  if (CanKeepFilesIn(own)) return WithoutTrailingBackslash(posix::FromNativePath(own.toStdString()));
  // Installed where the user may not write (under /usr, say): settings go to the user's own
  // data folder instead of being lost, starting from those that stand beside the program.
  const QString user = QDir::cleanPath(userDataFolder);
  QDir().mkpath(user);
  if (!own.isEmpty()) CopyPresets(own, user);
  return WithoutTrailingBackslash(posix::FromNativePath(user.toStdString()));
}

Text QtHost::RunDirectory() {
  if (!runDirectory_)
    runDirectory_ = ChooseRunDirectory(
        QCoreApplication::applicationDirPath(),
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quarvel"));
  return *runDirectory_;
}

Text QtHost::ExecutableName() {
  return ToGbk(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

Text QtHost::ProgramFilePath() {
  // The program file itself, also when RunDirectory is the user's data folder.
  return posix::FromNativePath(QCoreApplication::applicationFilePath().toStdString());
}

Text QtHost::SpecialFolder(SpecialFolderKind kind) {
  switch (kind) {
    case SpecialFolderKind::Desktop: {
      const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
      if (desktop.isEmpty() || !QFileInfo(desktop).isDir()) return "";
      return FolderPath(desktop);
    }
    case SpecialFolderKind::Startup: {
      // The XDG autostart folder; made when it is not there yet, as it is wanted to put
      // something into it.
      QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
      if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
      const QString autostart = config + QStringLiteral("/autostart");
      if (!QDir().mkpath(autostart)) return "";
      return FolderPath(autostart);
    }
  }
  return "";
}

// Clipboard and events.

Text QtHost::GetClipboardText() {
  if (!clipboardText_) {
    // The clipboard says when its content changes; until then the text read last is still it.
    // Reading it afresh costs a round of requests to its owner, which a watch once a second
    // would otherwise make for nothing. The watch begins with the first read (setting it up
    // at start would delay the first window).
    // The connection goes with this host (its press watcher), not with the clipboard, which
    // outlives it.
    if (!clipboardWatched_)
      QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, pressWatcher_.get(),
                       [this] { clipboardText_.reset(); });
    clipboardWatched_ = true;
    clipboardText_ = ToGbk(QGuiApplication::clipboard()->text());
  }
  return *clipboardText_;
}

void QtHost::SetClipboardText(const Text& text) {
  QGuiApplication::clipboard()->setText(ToQt(text));
}

void QtHost::ProcessEvents() {
  QCoreApplication::processEvents();
}

void QtHost::HandleEventsWhileRunning(const ThreadHandle&, int ms) {
  // Sleeps until events come in, handling them as they do; the timer ends the sleep when none
  // come, so the caller sees a worker's end at the latest after ms.
  QTimer slice;
  slice.setSingleShot(true);
  slice.start(ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// User interface.

MessageResult QtHost::ShowMessage(const Text& text, MessageKind kind, const Text& title) {
  QMessageBox box;
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(title.empty() ? QStringLiteral("信息：") : ToQtLines(title));
  box.setTextFormat(Qt::PlainText);
  box.setText(ToQtLines(text));
  switch (kind) {
    case MessageKind::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageKind::Error:
      box.setIcon(QMessageBox::Critical);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageKind::Question:
      box.setIcon(QMessageBox::Question);
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MessageKind::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::Yes);
      break;
    case MessageKind::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Yes);
      break;
  }
  // Set last: the message box sets its window flags while it is being put together.
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  // Ctrl+C copies the box as Windows does: title, text and buttons between lines of dashes.
  QShortcut copy(QKeySequence::Copy, &box);
  QObject::connect(&copy, &QShortcut::activated, &box, [&box] {
    const QString rule = QStringLiteral("---------------------------\n");
    QStringList buttons;
    for (QAbstractButton* button : box.buttons()) buttons << button->text().remove(QLatin1Char('&'));
    QGuiApplication::clipboard()->setText(rule + box.windowTitle() + QLatin1Char('\n') + rule + box.text() +
                                          QLatin1Char('\n') + rule + buttons.join(QStringLiteral("   ")) +
                                          QLatin1Char('\n') + rule);
  });
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Yes:
      return MessageResult::Yes;
    case QMessageBox::No:
      return MessageResult::No;
    case QMessageBox::Cancel:
      return MessageResult::Cancel;
    case QMessageBox::Ok:
      return MessageResult::Ok;
    default:
      break;
  }
  // Closed without a button.
  switch (kind) {
    case MessageKind::YesNo:
      return MessageResult::No;
    case MessageKind::YesNoCancel:
      return MessageResult::Cancel;
    default:
      return MessageResult::Ok;
  }
}

void QtHost::AttachWindow(Form& form) {
  if (windows_.count(&form)) DetachWindow(form);
  auto* window = new FormWindow(form);
  windows_[&form] = window;
  form.AttachView(window);
  if (const auto it = pendingDropTargets_.find(&form); it != pendingDropTargets_.end()) {
    window->SetDropTarget(it->second);
    pendingDropTargets_.erase(it);
  }
  if (form.visible()) window->WindowChanged(WindowProperty::Visible);
}

void QtHost::DetachWindow(Form& form) {
  RemoveTrayIcon(form);
  pendingDropTargets_.erase(&form);
  const auto it = windows_.find(&form);
  if (it == windows_.end()) return;
  FormWindow* window = it->second;
  windows_.erase(it);
  window->hide();
  if (form.view() == window) form.AttachView(nullptr);
  window->Detach();
  // Perhaps called from one of this window's own event handlers: deleted once that is over.
  window->deleteLater();
  std::erase_if(leaving_, [](const QPointer<FormWindow>& w) { return w.isNull(); });
  leaving_.emplace_back(window);
}

FormWindow* QtHost::WindowOf(const Form& form) const {
  const auto it = windows_.find(&form);
  return it == windows_.end() ? nullptr : it->second;
}

QWidget* QtHost::WidgetOf(const Control& control) const {
  FormWindow* window = WindowOf(control.form());
  return window ? window->widgetOf(control) : nullptr;
}

QSystemTrayIcon* QtHost::TrayIconOf(const Form& form) const {
  const auto it = trayIcons_.find(&form);
  return it == trayIcons_.end() ? nullptr : it->second;
}

Balloon* QtHost::balloon() const {
  return balloon_;
}

int QtHost::ScreenWidth() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().width() : 0;
}

int QtHost::ScreenHeight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 0;
}

int QtHost::ScreenLeft() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().x() : 0;
}

int QtHost::ScreenTop() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().y() : 0;
}

WorkAreaRect QtHost::WorkArea() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QRect area = screen->availableGeometry();
  return {area.x(), area.y(), area.x() + area.width(), area.y() + area.height()};
}

void QtHost::SetWindowAlpha(Form& form, int opacity) {
  FormWindow* window = WindowOf(form);
  // Wayland lets no program make its windows translucent (the program said so at start).
  if (!window || OnWayland()) return;
  window->setWindowOpacity(opacity < 0 || opacity > 255 ? 1.0 : opacity / 255.0);
}

QIcon QtHost::ProgramIcon() {
  QIcon icon;
  icon.addPixmap(StoredImage("quarvel-16.png"));
  icon.addPixmap(StoredImage("quarvel-32.png"));
  return icon;
}

void QtHost::SetTrayIcon(Form& form, TrayIcon icon, const Text& tip) {
  if (icon == TrayIcon::None) {
    RemoveTrayIcon(form);
    return;
  }
  // On Wayland only a StatusNotifier tray could show the icon.
  if (OnWayland() && !StatusNotifierTray()) return;
  QSystemTrayIcon*& tray = trayIcons_[&form];
  if (!tray) {
    tray = new QSystemTrayIcon();
    // A StatusNotifier tray shows the icon's menu itself, so it gets the window's menu. Its
    // clicks are D-Bus calls that wait until their handler returns: the handlers (a menu that
    // stays open, say) run after the answer. An XEmbed tray hands on mouse events, and the
    // program pops up its own menus for them.
    const bool viaDBus = StatusNotifierTray();
    if (viaDBus && form.trayMenu)
      ExportTrayMenu(*tray, *form.trayMenu, [this, &form](const std::function<void()>& action) {
        Post([this, &form, action] {
          if (WindowOf(form)) action();
        });
      });
    QObject::connect(tray, &QSystemTrayIcon::activated, tray,
                     [this, &form, viaDBus](QSystemTrayIcon::ActivationReason why) {
                       int code = 0;
                       switch (why) {
                         case QSystemTrayIcon::Trigger:
                           code = 1;
                           break;
                         case QSystemTrayIcon::DoubleClick:
                           code = 2;
                           break;
                         case QSystemTrayIcon::Context:
                           code = 3;
                           break;
                         default:
                           return;
                       }
                       const auto raise = [this, &form, code] {
                         if (WindowOf(form)) form.RaiseTrayEvent(code);
                       };
                       if (viaDBus)
                         Post(raise);
                       else
                         raise();
                     });
  }
  tray->setIcon(icon == TrayIcon::ShopBox ? QIcon(StoredImage("shopbox.png")) : ProgramIcon());
  tray->setToolTip(ToQtLines(tip));
  // Shown once the first window is on the screen: showing it may connect to the session bus and
  // talk to the tray's host there, which that window need not wait for.
  if (first_paint::Happened())
    tray->show();
  else
    first_paint::Then(tray, [tray] { tray->show(); });
}

bool QtHost::HasNotificationArea() {
  return QSystemTrayIcon::isSystemTrayAvailable();
}

void QtHost::RemoveTrayIcon(const Form& form) {
  const auto it = trayIcons_.find(&form);
  if (it == trayIcons_.end()) return;
  // Perhaps removed from inside the icon's own mouse event: hiding it at once would delete the
  // widget whose handler is running, so both wait until that event is over.
  it->second->deleteLater();
  trayIcons_.erase(it);
}

void QtHost::PopupMenu(Form&, const Menu& menu) {
  std::function<void()> chosenAction;
  {
    QMenu popup;
    // The actions are copied: the program's menu may change while this one is open.
    std::map<QAction*, std::function<void()>> actions;
    AddMenuItems(&popup, menu.items,
                 [&actions](QAction* action, const MenuItem& item) { actions[action] = item.action; });
    QAction* chosen = popup.exec(QCursor::pos());
    if (const auto it = actions.find(chosen); chosen && it != actions.end()) chosenAction = it->second;
  }
  if (chosenAction) chosenAction();  // run once the menu is gone
}

void QtHost::BeginWindowDrag(Form& form) {
  FormWindow* window = WindowOf(form);
  if (!window || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) return;
  if (QWindow* native = window->windowHandle(); native && native->startSystemMove()) return;
  // No window manager to do it (as under Xvfb): the window follows the mouse itself.
  window->FollowMouse(lastPress_);
}

void QtHost::SetFocus(Control& control) {
  if (QWidget* widget = WidgetOf(control)) widget->setFocus(Qt::OtherFocusReason);
}

void QtHost::SwitchToThisWindow(Form& form, bool) {
  FormWindow* window = WindowOf(form);
  if (!window) return;
  window->Reveal();
  form.SyncVisible(true);
  form.SyncMinimised(false);
}

std::optional<Text> QtHost::OpenFileDialog(Control& dialog) {
  const QString path = QFileDialog::getOpenFileName(WindowOf(dialog.form()));
  if (path.isEmpty()) return std::nullopt;
  return posix::FromNativePath(path.toStdString());
}

void QtHost::ShowBalloonTip(int x, int y, const Text& text) {
  if (balloon_) balloon_->close();  // one at a time
  balloon_ = new Balloon(ToQtLines(text), QPoint(x, y));
  balloon_->show();
}

void QtHost::RegisterDropTarget(Form& form, Control& dropObject) {
  if (FormWindow* window = WindowOf(form))
    window->SetDropTarget(&dropObject);
  else
    pendingDropTargets_[&form] = &dropObject;
}

// The event loop.

int QtHost::RunEventLoop() {
  if (pendingExit_) return *std::exchange(pendingExit_, std::nullopt);
  inEventLoop_ = true;
  const int code = QApplication::exec();
  inEventLoop_ = false;
  return code;
}

void QtHost::EndProgram(int exitCode) {
  if (inEventLoop_)
    QCoreApplication::exit(exitCode);
  else
    pendingExit_ = exitCode;  // the loop has not started: it ends at once when it does
}

void QtHost::Post(std::function<void()> task) {
  // Queued on the application object, so it runs on the user-interface thread from any thread.
  QMetaObject::invokeMethod(
      qApp, [task = std::move(task)] { task(); }, Qt::QueuedConnection);
}

void QtHost::AfterFirstPaint(std::function<void()> task) {
  first_paint::Then(qApp, std::move(task));
}

}  // namespace quarvel
