/*
 * Turns addresses into comparable keys for local files and decides where the program's views may
 * go. LocalFileKey strips a file: prefix, decodes percent escapes (only in file: addresses), stops
 * at a query or fragment, turns '/' into '\' and lowers ASCII letters, so that different spellings
 * of one file give the same key. ViewMayNavigate compares the key of the target with the key of
 * the allowed page. EncodedAddress works on its own, byte by byte.
 */
#include "host/web_rules.h"

#include "host/http_rules.h"

namespace quarvel {
namespace {

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only the text is lowered, so the prefix must already be in lower case, as every caller here
// passes it.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Lower(text[i]) != prefix[i]) return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = Lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool IsDriveLetter(char c) {
  c = Lower(c);
  return c >= 'a' && c <= 'z';
}

}  // namespace

std::string LocalFileKey(std::string_view address) {
  std::string_view path = address;
  bool fromUrl = false;
  if (StartsWithNoCase(address, "file:")) {
    path.remove_prefix(5);
    fromUrl = true;
    // file:///C:/x and file:/C:/x name a drive, file://server/x a share, file:///x the root.
    std::size_t slashes = 0;
    while (slashes < path.size() && (path[slashes] == '/' || path[slashes] == '\\')) ++slashes;
    if (path.size() >= slashes + 2 && IsDriveLetter(path[slashes]) &&
        (path[slashes + 1] == ':' || path[slashes + 1] == '|'))
      path.remove_prefix(slashes);
    else if (slashes >= 3)
      path.remove_prefix(slashes - 1);  // file:///x: the root of the current drive
  } else {
    const bool drive =
        path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
    const bool rooted = !path.empty() && (path[0] == '\\' || path[0] == '/');
    if (!drive && !rooted) return "";
  }
  std::string key;
  key.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    char c = path[i];
    // A decoded escape then passes through the steps below like any other character, so %2F ends
    // up as '\'.
    if (fromUrl && c == '%' && i + 2 < path.size()) {
      const int high = HexValue(path[i + 1]), low = HexValue(path[i + 2]);
      if (high >= 0 && low >= 0) {
        c = static_cast<char>(high * 16 + low);
        i += 2;
      }
    } else if (fromUrl && (c == '?' || c == '#')) {
      break;  // a query or a fragment names no other file
    }
    // The old drive form "C|" becomes "c:", the same key as "C:".
    if (c == '|' && key.size() == 1) c = ':';
    key.push_back(c == '/' ? '\\' : Lower(c));
  }
  return key;
}

bool ViewMayNavigate(std::string_view address, bool mainFrame, std::string_view allowedPage) {
  const std::string file = LocalFileKey(address);
  // Any local file, even the allowed page itself, is refused in an inner frame or when the view
  // was sent to a web address.
  if (!file.empty()) return mainFrame && !allowedPage.empty() && file == LocalFileKey(allowedPage);
  if (IsWebAddress(address)) return true;
  return StartsWithNoCase(address, "about:") || StartsWithNoCase(address, "data:") ||
         StartsWithNoCase(address, "blob:");
}

bool NewWindowGoesToBrowser(std::string_view address, bool userInitiated) {
  return userInitiated && IsWebAddress(address);
}

std::string EncodedAddress(std::string_view address) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(address.size());
  for (const char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes 33..126 stay as they are; a blank, a control byte, 127 and every byte of a multi-byte
    // UTF-8 character become %XX, so 0xE4 becomes "%E4".
    if (byte > 32 && byte < 127) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 15]);
    }
  }
  return out;
}

}  // namespace quarvel
