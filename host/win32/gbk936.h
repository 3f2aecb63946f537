#pragma once
// The program's GBK texts and Windows' wide characters, through code page 936 whatever the
// system's own ANSI code page is.
#include <string>
#include <string_view>

namespace quarvel::win32 {

// Bytes that are no GBK become U+FFFD or are dropped, as the system converts them.
std::wstring ToWide(std::string_view gbk);
// Characters that GBK cannot hold become '?'; ok, when given, tells whether all could.
std::string FromWide(std::wstring_view wide, bool* ok = nullptr);

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

// A program text with Windows line breaks is what the system shows: nothing to change. Texts
// with lone "\n" breaks get "\r\n", which edit controls need.
std::wstring ToWideLines(std::string_view gbk);

}  // namespace quarvel::win32
