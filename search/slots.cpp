/*
 * Holds the preset engine catalogue and the three search slots, and turns a slot's URL template
 * and a term into an address. ArrowPressed stores the slot in program.currentSlot and pops up the
 * menu that BuildEngineMenu builds. That menu's items call AssignEngine or open the ButtonSetup
 * window, and both read the slot back, so ArrowPressed must come first.
 */
#include "search/slots.h"

#include "core/config.h"
#include "mainwindow/main_window.h"

namespace quarvel {

const std::vector<EngineGroup>& EngineCatalogue() {
  // Eleven groups, in menu order. The entry with an empty template becomes an item that only shows
  // a message, and the one entry marked true also clears the slot's PartB key when it is chosen.
  static const std::vector<EngineGroup> catalogue = {
      {"综合搜索"_gbk,
       {{"谷歌"_gbk, "http://www.google.com/search?hl=en&q=检索词"_gbk},
        {"百度"_gbk, "http://www.baidu.com/s?wd=检索词"_gbk},
        {"搜狗"_gbk, "http://www.sogou.com/web?query=检索词"_gbk},
        {"中文雅虎"_gbk, "http://search.cn.yahoo.com/search?v=web&p=检索词"_gbk},
        {"有道"_gbk, "http://www.youdao.com/search?q=检索词"_gbk},
        {"中搜"_gbk, "http://p.zhongsou.com/p?w=检索词"_gbk},
        {"必应"_gbk, "http://cn.bing.com/search?q=检索词"_gbk}}},
      {"图片搜索"_gbk,
       {{"谷歌图片"_gbk, "http://images.google.com/images?hl=en&q=检索词"_gbk},
        {"百度图片"_gbk, "http://image.baidu.com/i?ct=201326592&word=检索词"_gbk},
        {"搜狗图片"_gbk, "http://pic.sogou.com/pics?query=检索词"_gbk},
        {"必应图片"_gbk, "http://cn.bing.com/images/search?q=检索词"_gbk}}},
      {"资源搜索"_gbk, {{"迅雷狗狗影视"_gbk, "http://www.gougou.com/search?search=检索词"_gbk}}},
      {"视频搜索"_gbk, {{"百度视频"_gbk, "http://video.baidu.com/v?word=检索词"_gbk}}},
      {"音乐搜索"_gbk, {{"百度MP3"_gbk, "http://mp3.baidu.com/m?f=ms&word=检索词"_gbk}}},
      {"购物搜索"_gbk,
       {{"淘宝"_gbk, "http://s.taobao.com/search?commend=all&pid=mm_40718263_0_0&q=检索词"_gbk, true},
        {"当当"_gbk,
         "http://union.dangdang.com/transfer/transfer.aspx?from=P-613874&backurl="
         "http://search.book.dangdang.com/search.aspx?key=检索词"_gbk},
        {"卓越亚马逊"_gbk,
         "http://www.amazon.cn/gp/associates/link-types/searchbox.html?tag=velkorin-23&creative=2028"
         "&adid=7KQ2MZW5TRB9XH3LPD6N&campaign=408&mode=blended&keyword=检索词"
         "&Submit.x=29&Submit.y=10&Submit=Go"_gbk}}},
      {"知识搜索"_gbk,
       {{"百度百科"_gbk, "http://baike.baidu.com/searchword/?word=检索词"_gbk},
        {"百度知道"_gbk,
         "http://zhidao.baidu.com/q?word=检索词&ct=17&pn=0&tn=ikaslist&rn=10&lm=0&fr=search"_gbk}}},
      {"资讯搜索"_gbk, {{"百度新闻"_gbk, "http://news.baidu.com/ns?word=检索词"_gbk}}},
      {"地图公交"_gbk, {{"百度地图"_gbk, ""}}},
      {"博客搜索"_gbk, {{"有道博客"_gbk, "http://blog.youdao.com/search?q=检索词"_gbk}}},
      {"词典翻译"_gbk,
       {{"dict", "http://dict.cn/检索词"_gbk}, {"爱词霸"_gbk, "http://www.iciba.com/检索词/"_gbk}}},
  };
  return catalogue;
}

const Text& BuiltInTemplate(int slot) {
  static const Text templates[] = {
      "http://www.google.com/search?hl=en&q=检索词"_gbk,
      "http://www.baidu.com/s?wd=检索词"_gbk,
      "http://s.taobao.com/search?commend=all&pid=mm_40718263_0_0&q=检索词"_gbk,
  };
  // Slots count from 1, so slot 2 reads templates[1].
  return templates[slot - 1];
}

const SlotKeys* KeysOfSlot(const Text& slot) {
  static const SlotKeys keys[] = {{"Button1Caption", "Button1Exe", "Button1ExePartB"},
                                  {"Button2Caption", "Button2Exe", "Button2ExePartB"},
                                  {"Button3Caption", "Button3Exe", "Button3ExePartB"}};
  // Any text other than "1", "2" or "3" gives null, and AssignEngine checks for that before
  // writing anything.
  if (slot == "1") return &keys[0];
  if (slot == "2") return &keys[1];
  if (slot == "3") return &keys[2];
  return nullptr;
}

Control* CaptionLabelOfSlot(MainWindow& w, const Text& slot) {
  // Maps the same three texts as KeysOfSlot, so a slot that has keys always has a caption label.
  if (slot == "1") return &w.标签2;
  if (slot == "2") return &w.标签3;
  if (slot == "3") return &w.标签4;
  return nullptr;
}

std::optional<Text> FillTemplate(std::string_view urlTemplate, std::string_view term) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto encoded = [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return b <= 0x20 || b == 0x7F || ch == '"' || ch == '#' || ch == '%' || ch == '&' || ch == '+' ||
           ch == '?';
  };
  const std::string_view placeholder = Placeholder();
  // The places of the placeholders first, so that an address too long to open is never built.
  std::vector<std::size_t> places;
  // Stepping by CharLength matches a placeholder only where a character starts, so a match never
  // begins on the second byte of a two-byte character.
  for (std::size_t i = 0; i < urlTemplate.size();) {
    if (urlTemplate.substr(i, placeholder.size()) == placeholder) {
      places.push_back(i);
      i += placeholder.size();
    } else {
      i += CharLength(urlTemplate, i);
    }
  }
  std::size_t termLength = 0;
  if (!places.empty()) {
    // The term appears at least once in the address, so a term already longer than the limit rules
    // the address out before its encoded length is counted.
    if (term.size() > kMaxAddressLength) return std::nullopt;
    for (const char ch : term) termLength += encoded(ch) ? 3 : 1;
  }
  const std::size_t kept = urlTemplate.size() - places.size() * placeholder.size();
  if (kept > kMaxAddressLength || (termLength > 0 && places.size() > (kMaxAddressLength - kept) / termLength))
    return std::nullopt;
  Text encodedTerm;
  encodedTerm.reserve(termLength);
  for (const char ch : term) {
    const auto b = static_cast<unsigned char>(ch);
    // Bytes 0x80 and above, both bytes of a GBK character included, are copied unchanged. Only the
    // listed ASCII bytes become %XX in upper-case hex, so '#' (0x23) becomes "%23".
    if (encoded(ch)) {
      encodedTerm += '%';
      encodedTerm += kHex[b >> 4];
      encodedTerm += kHex[b & 0x0F];
    } else {
      encodedTerm += ch;
    }
  }
  Text address;
  address.reserve(kept + places.size() * termLength);
  std::size_t from = 0;
  // Copies the stretch of template before each placeholder, then the encoded term, and at the end
  // the tail after the last placeholder. A template with no placeholders comes back unchanged.
  for (const std::size_t at : places) {
    address.append(urlTemplate.substr(from, at - from));
    address += encodedTerm;
    from = at + placeholder.size();
  }
  address.append(urlTemplate.substr(from));
  return address;
}

void ShowSlotCaptions(MainWindow& w) {
  // The fallback captions are those of the catalogue engines whose templates BuiltInTemplate
  // returns, slot for slot.
  w.标签2.SetText(ReadConfig(w.program, "Button1Caption", "谷歌"_gbk));
  w.标签3.SetText(ReadConfig(w.program, "Button2Caption", "百度"_gbk));
  w.标签4.SetText(ReadConfig(w.program, "Button3Caption", "淘宝"_gbk));
}

void ArrowPressed(MainWindow& w, const char* slot) {
  w.program.currentSlot = slot;
  w.program.host.PopupMenu(w, w.按钮菜单);
}

void AssignEngine(MainWindow& w, const Text& caption, const Text& urlTemplate, bool clearPartB) {
  const SlotKeys* keys = KeysOfSlot(w.program.currentSlot);
  if (!keys) return;
  // The caption label is updated first, then config.ini gets the caption and the template.
  CaptionLabelOfSlot(w, w.program.currentSlot)->SetText(caption);
  WriteConfig(w.program, keys->caption, caption);
  WriteConfig(w.program, keys->urlTemplate, urlTemplate);
  if (clearPartB) WriteConfig(w.program, keys->partB, "");
}

std::vector<MenuItem> BuildEngineMenu(MainWindow& w) {
  Program& program = w.program;
  // The first item opens the setup window for the current slot. A separator goes before each
  // group, and within a group a separator goes between engines, never before the first one.
  std::vector<MenuItem> menu{{"自定义"_gbk, [&program] { program.LoadWindow(WindowId::ButtonSetup); }}};
  for (const EngineGroup& group : EngineCatalogue()) {
    MenuItem submenu{group.name, {}, {}};
    for (const Engine& engine : group.engines) {
      if (!submenu.children.empty()) submenu.children.push_back({"-"});
      std::function<void()> action;
      if (engine.urlTemplate.empty()) {
        action = [&program] {
          program.host.ShowMessage("暂不提供此功能。"_gbk, MessageKind::Error, "Quarvel");
        };
      } else {
        // The lambda keeps references to the catalogue entry, which lives in a function-local
        // static for the whole run, and to w.
        action = [&w, &engine] { AssignEngine(w, engine.caption, engine.urlTemplate, engine.clearsPartB); };
      }
      submenu.children.push_back({engine.caption, std::move(action), {}});
    }
    menu.push_back({"-"});
    menu.push_back(std::move(submenu));
  }
  return menu;
}

}  // namespace quarvel
