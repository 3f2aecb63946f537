#pragma once
// GBK <-> UTF-8 at the boundary between the program's texts and a POSIX desktop.
#include <string>
#include <string_view>

namespace quarvel::posix {

// A character that is no GBK (as the text rules cut the bytes into characters) becomes one '?';
// ASCII bytes always stay as they are.
std::string GbkToUtf8(std::string_view gbk);
// Characters that GBK cannot hold become '?', and so does each byte that is no UTF-8; ASCII
// bytes always stay. ok, when given, tells whether all could be converted.
std::string Utf8ToGbk(std::string_view utf8, bool* ok = nullptr);

// A program path ("\home\me\config.ini", GBK) as a file-system path ("/home/me/config.ini",
// UTF-8), and back.
std::string ToNativePath(std::string_view gbkPath);
std::string FromNativePath(std::string_view nativePath, bool* ok = nullptr);

}  // namespace quarvel::posix
