/*
 * Detects whether a StatusNotifierItem host shows tray icons, and builds Qt menus from the
 * program's menu items. StatusNotifierTray asks the watcher once over the session bus and keeps
 * the answer. ExportTrayMenu fills a parentless QMenu through AddMenuItems, hands each chosen
 * action to run, and deletes the menu when the icon goes.
 */
#include "host/qt/tray_menu.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QMenu>
#include <QSystemTrayIcon>

#include "host/qt/qt_text.h"

namespace quarvel {

bool StatusNotifierTray() {
  // The lambda runs on the first call only; a host that registers later is not seen.
  static const bool present = [] {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
      return false;
    QDBusMessage call = QDBusMessage::createMethodCall(watcher, QStringLiteral("/StatusNotifierWatcher"),
                                                       QStringLiteral("org.freedesktop.DBus.Properties"),
                                                       QStringLiteral("Get"));
    call << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // A watcher that does not answer has no host that would show the icon.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 2000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    // The property comes wrapped in a D-Bus variant, which is unwrapped before the bool is read.
    return qvariant_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toBool();
  }();
  return present;
}

void AddMenuItems(QMenu* into, const std::vector<MenuItem>& items,
                  const std::function<void(QAction*, const MenuItem&)>& onAction) {
  for (const MenuItem& item : items) {
    if (item.IsSeparator())
      into->addSeparator();
    else if (!item.children.empty())
      AddMenuItems(into->addMenu(ToQtLines(item.text)), item.children, onAction);
    else
      onAction(into->addAction(ToQtLines(item.text)), item);
  }
}

void ExportTrayMenu(QSystemTrayIcon& tray, const Menu& menu,
                    const std::function<void(const std::function<void()>&)>& run) {
  auto* exported = new QMenu();
  AddMenuItems(exported, menu.items, [&run](QAction* action, const MenuItem& item) {
    // run and the item's action are copied, so the connection outlives this call; an item without
    // an action does nothing.
    QObject::connect(action, &QAction::triggered, action, [run, action = item.action] {
      if (action) run(action);
    });
  });
  tray.setContextMenu(exported);
  // The menu has no parent, so it is deleted here, with the icon.
  QObject::connect(&tray, &QObject::destroyed, [exported] { delete exported; });
}

}  // namespace quarvel
