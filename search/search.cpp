#include "search/search.h"

#include "core/config.h"
#include "mainwindow/main_window.h"
#include "search/history.h"
#include "search/slots.h"

namespace quarvel {
namespace {

const char kBrowserKey[] = "SOFTWARE\\Clients\\StartMenuInternet\\";
const char kInternetExplorer[] = "C:\\Program Files\\Internet Explorer\\iexplore.exe";

void ReportNotOpened(Program& program, const Text& address, const Text& message) {
  program.host.SetClipboardText(address);
  program.host.ShowMessage(message, MessageKind::Ok, "提示："_gbk);
}

// An address too long for a command line is not started and not put on the clipboard.
void ReportTooLong(Program& program) {
  program.host.ShowMessage("检索词或网址太长，无法打开网页。"_gbk, MessageKind::Ok, "提示："_gbk);
}

// Searches the term with each slot in turn. An address that would be too long is skipped, and
// one message after the others were opened says so.
void SearchWithSlots(MainWindow& w, std::initializer_list<int> slots, const Text& term) {
  bool tooLong = false;
  for (const int slot : slots) tooLong |= !SearchWithSlot(w, slot, term);
  if (tooLong) ReportTooLong(w.program);
}

}  // namespace

Text QuoteArgument(const Text& argument) {
  const bool plain = !argument.empty() && argument.find_first_of(" \t\n\v\"") == Text::npos;
  if (plain) return argument;
  // Backslashes count only before a quote: those are doubled, and the quote escaped. Each
  // backslash is copied as it comes; the extra ones are added before a quote and at the end.
  // The text is walked by characters: a backslash that is the second byte of a two-byte
  // character is no backslash, and stays one byte of that character when the line is converted.
  // A lead byte with no second byte (before a quote, say) is written as the '?' that converting
  // makes of it anyway, so that an escaping backslash after it cannot become its second byte.
  Text quoted = "\"";
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < argument.size();) {
    const std::size_t n = CharLength(argument, i);
    const char ch = argument[i];
    if (n == 1 && ch == '\\') {
      ++backslashes;
    } else if (n == 1 && ch == '"') {
      quoted.append(backslashes + 1, '\\');
      backslashes = 0;
    } else {
      backslashes = 0;
    }
    const auto byte = static_cast<unsigned char>(ch);
    if (n == 1 && byte >= 0x81 && byte <= 0xFE)
      quoted += '?';
    else
      quoted.append(argument, i, n);
    i += n;
  }
  quoted.append(backslashes, '\\');
  quoted += '"';
  return quoted;
}

void OpenPage(Program& program, const Text& address, bool useIE) {
  HostServices& host = program.host;
  // A browser would read an address that begins with '-' as one of its switches.
  if (!address.empty() && address.front() == '-') {
    ReportNotOpened(program, address, "未知错误，该网址已送至剪贴板。"_gbk);
    return;
  }
  if (address.size() > kMaxAddressLength) {
    ReportTooLong(program);
    return;
  }
  // An empty address gives the browser no argument at all, not an empty one.
  const Text argument = address.empty() ? Text() : QuoteArgument(address);
  if (useIE) {
    if (!host.FileExists(kInternetExplorer)) {
      ReportNotOpened(program, address, "未安装IE或IE未安装至默认路径，该网址已送至剪贴板。"_gbk);
    } else if (!host.RunProgram(Text(kInternetExplorer) + " " + argument, false, ShowMode::Maximised)) {
      ReportNotOpened(program, address, "未知错误，该网址已送至剪贴板。"_gbk);
    }
    return;
  }
  const Text browser = host.ReadRegistryText(kBrowserKey, "IEXPLORE.EXE");
  const Text command = host.ReadRegistryText(kBrowserKey + browser + "\\shell\\open\\command\\", "");
  if (!host.RunProgram(command + " " + argument, false, ShowMode::Normal))
    ReportNotOpened(program, address,
                    "未发现默认网络浏览器或默认网络浏览器配置错误，该网址已送至剪贴板。"_gbk);
}

bool SearchWithSlot(MainWindow& w, int slot, const Text& term) {
  const SlotKeys* keys = KeysOfSlot(ToText(static_cast<long long>(slot)));
  const Text urlTemplate = ReadConfig(w.program, keys->urlTemplate, BuiltInTemplate(slot));
  const std::optional<Text> address = FillTemplate(urlTemplate, term);
  if (!address) return false;
  OpenPage(w.program, *address, w.program.useIE);
  return true;
}

// Each press reads the term once: a message box of a failed start runs the event loop, in which
// clipboard watching may change the search box before the next slot.
void SearchBoxKeyPressed(MainWindow& w, int code) {
  if (code != 13) return;
  const Text term = w.编辑框1.text();
  SearchWithSlots(w, {3, 2, 1}, term);
}

void SlotLabelPressed(MainWindow& w, int slot) {
  StripHotSearchPrefix(w);
  const Text term = w.编辑框1.text();
  SearchWithSlots(w, {slot}, term);
  RecordSearchTerm(w, term);
}

void SearchAllPressed(MainWindow& w) {
  const Text term = w.编辑框1.text();
  SearchWithSlots(w, {1, 2, 3}, term);
  RecordSearchTerm(w, term);
}

}  // namespace quarvel
