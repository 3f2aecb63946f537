/*
 * Names the keys a global hotkey may use, and turns the written form ("Ctrl+Alt+Q") into a Hotkey
 * and back. One table of 57 keys, built while compiling, gives each name a virtual-key code and an
 * X keysym, so a key can be looked up from either kind of key event. ParseHotkey splits the text
 * at '+' and matches modifier and key names without regard to case. HotkeyText writes modifiers in
 * a fixed order, then the key name.
 */
#include "core/hotkey.h"

#include <array>
#include <string_view>

namespace quarvel {
namespace {

// 26 letters + 10 digits + 12 function keys + 9 named keys = 57, which must match the array size.
constexpr std::array<KeyName, 57> MakeKeys() {
  std::array<KeyName, 57> keys{};
  std::size_t n = 0;
  constexpr const char* kLetters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                      "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
  // Letters take the upper-case code as virtual key and the lower-case code as keysym; KeyByKeysym
  // folds upper-case keysyms to match.
  for (int i = 0; i < 26; ++i) keys[n++] = {kLetters[i], 'A' + i, static_cast<std::uint32_t>('a' + i), false};
  constexpr const char* kDigits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  for (int i = 0; i < 10; ++i) keys[n++] = {kDigits[i], '0' + i, static_cast<std::uint32_t>('0' + i), false};
  constexpr const char* kFunctions[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                        "F7", "F8", "F9", "F10", "F11", "F12"};
  // The function keys and Pause are the only entries with the last field true, so ParseHotkey
  // accepts them without Ctrl, Alt or Win.
  for (int i = 0; i < 12; ++i)
    keys[n++] = {kFunctions[i], 0x70 + i, static_cast<std::uint32_t>(0xffbe + i), true};
  keys[n++] = {"Space", 0x20, 0x20, false};
  keys[n++] = {"Insert", 0x2d, 0xff63, false};
  keys[n++] = {"Delete", 0x2e, 0xffff, false};
  keys[n++] = {"Home", 0x24, 0xff50, false};
  keys[n++] = {"End", 0x23, 0xff57, false};
  keys[n++] = {"PageUp", 0x21, 0xff55, false};
  keys[n++] = {"PageDown", 0x22, 0xff56, false};
  keys[n++] = {"Backspace", 0x08, 0xff08, false};
  keys[n++] = {"Pause", 0x13, 0xff13, true};
  return keys;
}

constexpr std::array<KeyName, 57> kKeys = MakeKeys();

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only ASCII A–Z are folded, so "ctrl" matches "Ctrl" while other bytes must be equal.
bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Only spaces and tabs are removed, so " Ctrl + Q " parses like "Ctrl+Q".
std::string_view Trimmed(std::string_view part) {
  while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.remove_prefix(1);
  while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.remove_suffix(1);
  return part;
}

// Returns 0 for a name that is no modifier, which ParseHotkey takes as "try a key name". Control,
// Super and Meta share the bits of Ctrl and Win.
unsigned ModifierNamed(std::string_view name) {
  struct Named {
    const char* name;
    unsigned bit;
  };
  static constexpr Named kModifiers[] = {{"Ctrl", modifier::kCtrl}, {"Control", modifier::kCtrl},
                                         {"Alt", modifier::kAlt},   {"Shift", modifier::kShift},
                                         {"Win", modifier::kWin},   {"Super", modifier::kWin},
                                         {"Meta", modifier::kWin}};
  for (const Named& m : kModifiers)
    if (SameLetters(name, m.name)) return m.bit;
  return 0;
}

}  // namespace

// The returned pointer is into the static table and stays valid for the whole run.
const KeyName* KeyByName(const Text& name) {
  for (const KeyName& k : kKeys)
    if (SameLetters(name, k.name)) return &k;
  return nullptr;
}

const KeyName* KeyByVirtualKey(int virtualKey) {
  for (const KeyName& k : kKeys)
    if (k.virtualKey == virtualKey) return &k;
  return nullptr;
}

const KeyName* KeyByKeysym(std::uint32_t keysym) {
  if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
  for (const KeyName& k : kKeys)
    if (k.keysym == keysym) return &k;
  return nullptr;
}

// Any rejected text gives a default-constructed HotkeySetting. "none", in any case and with spaces
// around it, gives true with no key.
HotkeySetting ParseHotkey(const Text& written) {
  if (SameLetters(Trimmed(written), "none")) return {true, std::nullopt};
  Hotkey key;
  std::string_view rest = written;
  // For "Ctrl + Alt+q", the parts are "Ctrl" (kCtrl), "Alt" (kAlt) and then "q" (key Q), and with
  // no further '+' the loop ends.
  for (;;) {
    // With no '+' left, plus is npos and substr takes the whole rest as the last part.
    const std::size_t plus = rest.find('+');
    const std::string_view part = Trimmed(rest.substr(0, plus));
    if (part.empty() || key.key) return {};  // "Ctrl++Q", a trailing "+", or a part after the key
    if (const unsigned bit = ModifierNamed(part)) {
      if (key.modifiers & bit) return {};  // named twice
      key.modifiers |= bit;
    } else if (const KeyName* k = KeyByName(Text(part))) {
      key.key = k;
    } else {
      return {};
    }
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  if (!key.key) return {};
  // Shift alone is not enough: "Shift+A" is rejected, while "F5" and "Shift+F5" pass.
  if (!key.key->standsAlone && !(key.modifiers & (modifier::kCtrl | modifier::kAlt | modifier::kWin)))
    return {};
  return {true, key};
}

// The order is always Ctrl, Alt, Shift, Win, so "alt+control+q" is written back as "Ctrl+Alt+Q".
// With no key the text ends in "+".
Text HotkeyText(const Hotkey& key) {
  Text text;
  if (key.modifiers & modifier::kCtrl) text += "Ctrl+";
  if (key.modifiers & modifier::kAlt) text += "Alt+";
  if (key.modifiers & modifier::kShift) text += "Shift+";
  if (key.modifiers & modifier::kWin) text += "Win+";
  if (key.key) text += key.key->name;
  return text;
}

Text HotkeyText(const std::optional<Hotkey>& key) {
  return key ? HotkeyText(*key) : Text("none");
}

}  // namespace quarvel
