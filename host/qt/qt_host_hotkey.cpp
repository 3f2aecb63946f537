// The global key and the user's selected text on the Qt desktop. On X11 the key is a passive
// grab on the root window, made for every state of Num Lock and Caps Lock; its presses come in
// with the other events of the display connection, so nothing polls. Other desktops (Wayland)
// let no program take a key: there the user binds "quarvel --toggle" to a desktop shortcut.
#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include "host/qt/qt_form_view.h"
#include "host/qt/qt_host.h"
#include "host/qt/qt_text.h"

#if QUARVEL_WITH_XCB && QT_CONFIG(xcb)
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#endif

namespace quarvel {

namespace {

bool OnX11() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace

#if QUARVEL_WITH_XCB && QT_CONFIG(xcb)
namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f, kAltKeysym = 0xffe9, kSuperKeysym = 0xffeb;
constexpr std::uint8_t kBadAccess = 10;

// The key codes that give the keysym without Shift (a letter's keysym in lower case).
std::vector<xcb_keycode_t> KeyCodesOf(xcb_connection_t* c, std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  std::vector<xcb_keycode_t> codes;
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr);
  if (!reply) return codes;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int perCode = reply->keysyms_per_keycode;
  for (int i = 0; perCode > 0 && i < count; ++i)
    if (syms[i * perCode] == keysym) codes.push_back(static_cast<xcb_keycode_t>(setup->min_keycode + i));
  std::free(reply);
  return codes;
}

// The modifier bit that a key with this keysym sets (Num Lock, Alt, Super), or the fallback
// when the keyboard has no such key.
std::uint16_t ModifierOf(xcb_connection_t* c, std::uint32_t keysym, std::uint16_t fallback) {
  const std::vector<xcb_keycode_t> codes = KeyCodesOf(c, keysym);
  xcb_get_modifier_mapping_reply_t* reply =
      xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
  if (!reply) return fallback;
  std::uint16_t bit = fallback;
  const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
  const int perModifier = reply->keycodes_per_modifier;
  for (int mod = 0; mod < 8 && bit == fallback; ++mod)
    for (int i = 0; i < perModifier; ++i)
      if (map[mod * perModifier + i] && std::count(codes.begin(), codes.end(), map[mod * perModifier + i])) {
        bit = static_cast<std::uint16_t>(1u << mod);
        break;
      }
  std::free(reply);
  return bit;
}

class X11Hotkey : public QAbstractNativeEventFilter {
 public:
  X11Hotkey(xcb_connection_t* c, xcb_window_t root) : c_(c), root_(root) {
    QCoreApplication::instance()->installNativeEventFilter(this);
  }
  ~X11Hotkey() override {
    Release();
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
  }

  HotkeyResult Take(Form& form, const Hotkey& key) {
    Release();
    std::vector<xcb_keycode_t> codes = KeyCodesOf(c_, key.key->keysym);
    if (codes.empty()) return HotkeyResult::Unavailable;
    numLock_ = ModifierOf(c_, kNumLockKeysym, XCB_MOD_MASK_2);
    std::uint16_t mods = 0;
    if (key.modifiers & modifier::kCtrl) mods |= XCB_MOD_MASK_CONTROL;
    if (key.modifiers & modifier::kShift) mods |= XCB_MOD_MASK_SHIFT;
    if (key.modifiers & modifier::kAlt) mods |= ModifierOf(c_, kAltKeysym, XCB_MOD_MASK_1);
    if (key.modifiers & modifier::kWin) mods |= ModifierOf(c_, kSuperKeysym, XCB_MOD_MASK_4);
    // One grab for each state of the lock keys, which would otherwise make the press another one.
    const std::uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, numLock_,
                                   static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock_)};
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : codes)
      for (std::uint16_t lock : locks)
        cookies.push_back(xcb_grab_key_checked(c_, 1, root_, static_cast<std::uint16_t>(mods | lock), code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    codes_ = codes;
    mods_ = mods;
    bool taken = false;
    for (xcb_void_cookie_t cookie : cookies)
      if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
        // Another client's grab of the same key and modifiers.
        if (error->error_code == kBadAccess) taken = true;
        std::free(error);
      }
    if (taken) {
      Release();
      return HotkeyResult::Taken;
    }
    form_ = &form;
    return HotkeyResult::Registered;
  }

  void Release() {
    for (xcb_keycode_t code : codes_) {
      const std::uint16_t locks[] = {0, XCB_MOD_MASK_LOCK, numLock_,
                                     static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock_)};
      for (std::uint16_t lock : locks)
        xcb_ungrab_key(c_, code, root_, static_cast<std::uint16_t>(mods_ | lock));
    }
    if (!codes_.empty()) xcb_flush(c_);
    codes_.clear();
    form_ = nullptr;
  }

  // Sees every event of the connection. The key's own events go on to Qt too, which finds no
  // window of its own for them but takes their time as the user's last action (so that the
  // window manager lets the window come forward).
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (!form_ || type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t kind = event->response_type & 0x7f;
    if (kind != XCB_KEY_PRESS && kind != XCB_KEY_RELEASE) return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    if (key->event != root_ || std::find(codes_.begin(), codes_.end(), key->detail) == codes_.end())
      return false;
    if (kind == XCB_KEY_RELEASE) {
      lastRelease_ = key->time;
      return false;
    }
    // A key held down repeats as a release and a press at the same moment: one press only.
    if (key->time == lastRelease_) return false;
    if ((key->state & ~(XCB_MOD_MASK_LOCK | numLock_) & 0xff) != mods_) return false;
    Form* form = form_;
    QTimer::singleShot(0, &context_, [form, this] {
      if (form_ == form && form->onHotkey) form->onHotkey();
    });
    return false;
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_;
  std::vector<xcb_keycode_t> codes_;
  std::uint16_t mods_ = 0, numLock_ = XCB_MOD_MASK_2;
  xcb_timestamp_t lastRelease_ = 0;
  Form* form_ = nullptr;
  QObject context_;  // the press is handled after this event, while this object lives
};

}  // namespace

HotkeyResult QtHost::SetGlobalHotkey(Form& form, const std::optional<Hotkey>& key) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!hotkeyState_) {
    if (!key || !OnX11() || !x11 || !x11->connection()) return HotkeyResult::Unavailable;
    xcb_connection_t* c = x11->connection();
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!screen) return HotkeyResult::Unavailable;
    hotkeyState_ = std::make_shared<X11Hotkey>(c, screen->root);
  }
  auto* grab = static_cast<X11Hotkey*>(hotkeyState_.get());
  if (!key || !key->key) {
    grab->Release();
    return HotkeyResult::Unavailable;
  }
  return grab->Take(form, *key);
}

#else

HotkeyResult QtHost::SetGlobalHotkey(Form&, const std::optional<Hotkey>&) {
  return HotkeyResult::Unavailable;
}

#endif

Text QtHost::GetSelectionText() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Wayland's selection cannot be read while another program has the keyboard: the clipboard.
  if (!OnX11() || !clipboard->supportsSelection()) return GetClipboardText();
  return ToGbk(clipboard->text(QClipboard::Selection));
}

void QtHost::SelectAllText(Control& control) {
  if (auto* edit = qobject_cast<QLineEdit*>(WidgetOf(control))) edit->selectAll();
}

bool QtHost::IsActiveWindow(Form& form) {
  FormWindow* window = WindowOf(form);
  return window && window->isVisible() && window->isActiveWindow();
}

}  // namespace quarvel
