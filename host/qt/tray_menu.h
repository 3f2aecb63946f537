#pragma once
// Tray icons on desktops whose notification area speaks StatusNotifierItem over D-Bus (KDE
// Plasma, GNOME with the AppIndicator extension, most panels). Such an area shows an icon's menu
// itself, from the menu the program exports, and tells the program of a click by a D-Bus call
// that waits until the program's handler returns.
#include <functional>
#include <vector>

#include "core/form.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace quarvel {

// Whether a StatusNotifierItem host is registered on the session bus: then the icons of
// QSystemTrayIcon are D-Bus items. Asked once, as Qt asks once, at its first tray icon.
bool StatusNotifierTray();

// Adds the items to a Qt menu in their order: separators, sub-menus, and an action for each
// other item, handed to onAction with the item it stands for.
void AddMenuItems(QMenu* into, const std::vector<MenuItem>& items,
                  const std::function<void(QAction*, const MenuItem&)>& onAction);

// Gives the icon a copy of the menu as its context menu, which Qt exports over D-Bus. A chosen
// item's action is handed to run, which decides when it runs. The copy goes with the icon.
void ExportTrayMenu(QSystemTrayIcon& tray, const Menu& menu,
                    const std::function<void(const std::function<void()>&)>& run);

}  // namespace quarvel
