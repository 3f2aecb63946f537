#pragma once
// The global key that brings MainWindow forward: its written form in config.ini ("Ctrl+Alt+Q",
// "none" for no key), and the keys it may use, with their codes on the two desktop systems.
#include <cstdint>
#include <optional>

#include "host/text.h"

namespace quarvel {

namespace modifier {
inline constexpr unsigned kCtrl = 1, kAlt = 2, kShift = 4, kWin = 8;
}

struct KeyName {
  const char* name;      // as written: "Q", "7", "F5", "Space"
  int virtualKey;        // the Windows virtual-key code
  std::uint32_t keysym;  // the X keysym (lower case for letters)
  bool standsAlone;      // may be used without Ctrl, Alt or Win
};

struct Hotkey {
  unsigned modifiers = 0;  // modifier::k... bits
  const KeyName* key = nullptr;
  friend bool operator==(const Hotkey& a, const Hotkey& b) {
    return a.modifiers == b.modifiers && a.key == b.key;
  }
};

inline const Text& DefaultHotkeyText() {
  static const Text text = "Ctrl+Alt+Q";
  return text;
}

// What a written form means.
struct HotkeySetting {
  bool valid = false;         // a key, or "none"
  std::optional<Hotkey> key;  // nullopt for "none"
};

// Modifiers (Ctrl or Control, Alt, Shift, Win, Super or Meta) in any order and any letter
// case, each once, then one key, all joined by "+" (blanks around the parts are allowed).
// Letters, digits, Space and the editing keys need Ctrl, Alt or Win; function keys may stand
// alone. "none" turns the key off. Anything else is not valid.
HotkeySetting ParseHotkey(const Text& written);
// The written form: the modifiers as Ctrl+Alt+Shift+Win, then the key.
Text HotkeyText(const Hotkey& key);
// "none" for no key.
Text HotkeyText(const std::optional<Hotkey>& key);

const KeyName* KeyByName(const Text& name);  // any letter case
const KeyName* KeyByVirtualKey(int virtualKey);
const KeyName* KeyByKeysym(std::uint32_t keysym);  // either case for letters

}  // namespace quarvel
