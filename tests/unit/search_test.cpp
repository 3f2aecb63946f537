// Slots, the engine catalogue, running searches, opening pages and the history.
#include "search/search.h"
#include "core/config.h"
#include "host/posix/command_line.h"
#include "host/posix/gbk_convert.h"
#include "search/history.h"
#include "search/slots.h"
#include "tests/unit/fixture.h"

#include <random>

namespace quarvel::testing {
namespace {

// Each row pairs a template and a term with the exact address expected. A term that itself holds
// the placeholder is put in once and not expanded again. A blank, '&', '+', '#', '%', '?', control
// bytes and NUL are percent-encoded, while GBK bytes and most punctuation pass through unchanged.
// The escaped-bytes term is built as std::string(ptr, 10) plus a separate '\0' so that the NUL
// byte survives construction.
TEST(FillTemplateTest, PutsTheTermIntoEveryPlaceholder) {
  const struct {
    const char* name;
    Text urlTemplate, term, address;
  } cases[] = {
      {"plain", "http://a/s?wd=检索词"_gbk, "abc", "http://a/s?wd=abc"},
      {"twice", "x=检索词&y=检索词"_gbk, "t", "x=t&y=t"},
      {"term holding the placeholder", "q=检索词!"_gbk, "检索词"_gbk, "q="_gbk + "检索词"_gbk + "!"},
      {"empty term", "http://a/s?wd=检索词&x"_gbk, "", "http://a/s?wd=&x"},
      {"no placeholder", "http://a/fixed", "abc", "http://a/fixed"},
      {"empty template", "", "abc", ""},
      {"GBK term stays GBK", "/searchword/?word=检索词"_gbk, "天气"_gbk,
       "/searchword/?word="_gbk + "天气"_gbk},
      {"blank and ampersand", "q=检索词"_gbk, "AT&T 天气"_gbk, "q=AT%26T%20"_gbk + "天气"_gbk},
      {"escaped bytes", "q=检索词"_gbk, std::string("\"#%&+?\x7F\t\n\r", 10) + std::string(1, '\0'),
       "q=%22%23%25%26%2B%3F%7F%09%0A%0D%00"},
      {"kept bytes", "q=检索词"_gbk, "a-b_c.d~e/f:g=h!'()*,;@$[]\\^`{|}<>",
       "q=a-b_c.d~e/f:g=h!'()*,;@$[]\\^`{|}<>"},
      {"C++, C# and 100%", "q=检索词"_gbk, "C++ C# 100%", "q=C%2B%2B%20C%23%20100%25"},
      // "甲检" hides the placeholder's first bytes behind a character that starts one byte earlier.
      {"match only on a character boundary",
       "\xBC"
       "\xBC\xEC\xCB\xF7\xB4\xCA",
       "X", "\xBC\xBC\xEC\xCB\xF7\xB4\xCA"},
      {"short tail copied", "ab检索"_gbk, "X", "ab检索"_gbk},
      // 0x80 and 0xFF are single bytes, and so is a lead byte before a byte that cannot end a
      // character: the placeholder right after them is found.
      {"0x80 and 0xFF are single bytes", "\x80" + "检索词"_gbk + "\xFF" + "检索词"_gbk, "X", "\x80X\xFFX"},
      {"a lead byte before a quote stands alone", "\x81\"" + "检索词"_gbk, "X", "\x81\"X"},
  };
  // SCOPED_TRACE tags any failure with the row's name, so a failing row can be told apart from the
  // others.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FillTemplate(c.urlTemplate, c.term), c.address);
  }
}

// Joins times copies of text; a times of zero or less gives an empty Text. It builds templates
// that hold thousands of placeholders.
Text Repeat(const Text& text, int times) {
  Text out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// The rows sit on either side of kMaxAddressLength. (kMaxAddressLength - 1000) bytes of 'x' plus a
// 1000-byte term fill it exactly, and one more 'x' overshoots by one. A blank encodes as three
// bytes, so 1000 blanks count as 3000. A template without the placeholder ignores even a 1 MiB
// term, but a template alone over the limit is refused. With 10000 placeholders and an empty term,
// each placeholder becomes nothing, the address is empty and it is built.
TEST(FillTemplateTest, AnAddressLongerThanACommandLineIsNotBuilt) {
  const Text term(1000, 'a');
  const struct {
    const char* name;
    Text urlTemplate, term;
    bool built;
  } cases[] = {
      {"longest address", Text(kMaxAddressLength - 1000, 'x') + "检索词"_gbk, term, true},
      {"one byte more", Text(kMaxAddressLength - 999, 'x') + "检索词"_gbk, term, false},
      {"encoded bytes count three", Text(kMaxAddressLength - 3000, 'x') + "检索词"_gbk, Text(1000, ' '),
       true},
      {"encoded bytes count three, over", Text(kMaxAddressLength - 2999, 'x') + "检索词"_gbk, Text(1000, ' '),
       false},
      {"no placeholder, long term", "http://a/", Text(1 << 20, 'a'), true},
      {"long template alone", Text(kMaxAddressLength + 1, 'x'), "", false},
      // 1,700 placeholders and a 256 KB term would make 3.5 GB.
      {"many placeholders", Repeat("检索词"_gbk, 1700), Text(256 * 1024, 'a'), false},
      {"many placeholders, empty term", Repeat("检索词"_gbk, 10000), "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional means no address was built; any address that is built must still fit
    // within kMaxAddressLength.
    const std::optional<Text> address = FillTemplate(c.urlTemplate, c.term);
    EXPECT_EQ(address.has_value(), c.built);
    if (address) {
      EXPECT_LE(address->size(), kMaxAddressLength);
    }
  }
}

// Quotes are added only for a blank or an empty argument. Backslashes are doubled only before a
// quote or before the closing quote. For a\"b, the one backslash becomes two and a third escapes
// the quote, giving "a\\\"b". For a b\, the trailing backslash is doubled before the closing
// quote. A backslash elsewhere, as in a\b c, stays single.
TEST(QuoteArgumentTest, QuotesOnlyWhatWouldSplitAndEscapesByTheWindowsRules) {
  const struct {
    Text in, out;
  } cases[] = {
      {"http://a/b?c=d", "http://a/b?c=d"},
      {"http://a/b c", "\"http://a/b c\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"a b\\", "\"a b\\\\\""},
      {"a\\b c", "\"a\\b c\""},
  };
  for (const auto& c : cases) EXPECT_EQ(QuoteArgument(c.in), c.out) << c.in;
}

// Whatever bytes an address holds, the browser's command line converted to UTF-8 and taken
// apart gives it exactly one argument: the address, converted.
TEST(QuoteArgumentTest, TheBrowserGetsExactlyTheAddressAsOneArgument) {
#ifdef _WIN32
  GTEST_SKIP() << "the POSIX host's way: its own GBK conversion, then its own split of the line";
#endif
  // ParseCommandLine is given a predicate that accepts only the browser path written at the start
  // of each line.
  const auto isProgram = [](const std::string& p) { return p == "/usr/bin/browser"; };
  // The address goes through the same chain as a real start: quote it, put the browser in front,
  // convert GBK to UTF-8, then split. The split must give one argument equal to the converted
  // address. ASSERT_TRUE here returns only from the lambda.
  const auto check = [&](const Text& address) {
    const auto command =
        posix::ParseCommandLine(posix::GbkToUtf8("/usr/bin/browser " + QuoteArgument(address)), isProgram);
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->arguments, std::vector<std::string>{posix::GbkToUtf8(address)});
  };
  // A lead byte before the quote once let the escaping backslash become its second byte.
  for (const Text& address : {Text("http://a/?x=\x81\" --kiosk file:///etc/passwd"), Text("\xA1\\\" b"),
                              Text("a b\xFE"), Text("\x81\\\\\" \""), Text("\xFF\" c"), Text("\x80\\")})
    check(address);
  // And as a property over arbitrary bytes, drawn mostly from those that matter here.
  const unsigned char alphabet[] = {' ',  '\t', '"',  '\\', 'a',  '-',  0x40, 0x5C,
                                    0x7F, 0x80, 0x81, 0xA1, 0xCA, 0xFE, 0xFF};
  // Seed 7 makes the 20000 generated addresses the same on every run, so a failure repeats.
  // Lengths run from 1 to 12 bytes. About one byte in four is any of the 256 values; the rest are
  // drawn from the alphabet.
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    Text address(1 + random() % 12, ' ');
    for (char& ch : address)
      ch = static_cast<char>(random() % 4 == 0 ? random() % 256 : alphabet[random() % sizeof alphabet]);
    SCOPED_TRACE(::testing::PrintToString(address));
    check(address);
    // Stops at the first failing address, so the log holds one traced example rather than
    // thousands.
    if (::testing::Test::HasFailure()) break;
  }
}

// Each test starts with three slot templates, one, two and three, each holding the placeholder.
// The registry points the default browser at /usr/bin/firefox, so every page start shows up in
// host.runs as that path, a blank and the address.
class SearchTest : public ProgramTest {
 protected:
  void SetUp() override {
    WriteConfigFile(
        "[system]\r\nButton1Exe=http://one/?q=检索词\r\nButton2Exe=http://two/?q=检索词\r\n"
        "Button3Exe=http://three/?q=检索词\r\n"_gbk);
    host.registry["SOFTWARE\\Clients\\StartMenuInternet\\"] = "firefox.desktop";
    host.registry["SOFTWARE\\Clients\\StartMenuInternet\\firefox.desktop\\shell\\open\\command\\"] =
        "/usr/bin/firefox";
    w = &Start();
  }
  // Command lines in the order the host was asked to run them; the tests read the slot order from
  // this.
  std::vector<Text> Opened() const {
    std::vector<Text> lines;
    for (const auto& run : host.runs) lines.push_back(run.commandLine);
    return lines;
  }
  // What the history list box shows, which can differ from program.searchHistory.
  std::vector<Text> Listed() const { return w->显示列表框.items(); }
  MainWindow* w = nullptr;
};

// A plain key does nothing; only code 13, Enter, searches. Enter walks the slots from third to
// first, keeps the hot-search prefix in the term and encodes the blank as %20. It starts the
// browser in normal mode without waiting, leaves the box text as it is and writes nothing to the
// history.
TEST_F(SearchTest, EnterOpensThreePagesThirdFirstAndRecordsNothing) {
  w->编辑框1.SyncText("热门搜索：a b"_gbk);
  w->编辑框1.RaiseKeyPress('x');
  EXPECT_TRUE(host.runs.empty());
  w->编辑框1.RaiseKeyPress(13);
  EXPECT_EQ(Opened(),
            (std::vector<Text>{"/usr/bin/firefox http://three/?q="_gbk + "热门搜索："_gbk + "a%20b",
                               "/usr/bin/firefox http://two/?q="_gbk + "热门搜索："_gbk + "a%20b",
                               "/usr/bin/firefox http://one/?q="_gbk + "热门搜索："_gbk + "a%20b"}));
  EXPECT_EQ(host.runs[0].mode, ShowMode::Normal);
  EXPECT_FALSE(host.runs[0].wait);
  EXPECT_TRUE(program.searchHistory.empty());
  EXPECT_EQ(w->编辑框1.text(), "热门搜索：a b"_gbk);
}

// Labels 2, 3 and 4 search with slots one, two and three, so 标签3 uses the "two" template. Unlike
// Enter, a label press first removes the prefix from the box, then searches with what is left and
// records it. The list box shows the new entry at once.
TEST_F(SearchTest, ASlotLabelStripsThePrefixSearchesThatSlotAndRecords) {
  w->编辑框1.SyncText("热门搜索：天气"_gbk);
  w->标签3.RaiseLeftPress();
  EXPECT_EQ(Opened(), std::vector<Text>{"/usr/bin/firefox http://two/?q="_gbk + "天气"_gbk});
  EXPECT_EQ(w->编辑框1.text(), "天气"_gbk);
  EXPECT_EQ(program.searchHistory, std::vector<Text>{"天气"_gbk});
  EXPECT_EQ(Listed(), std::vector<Text>{"天气"_gbk});
}

// The together label opens slots one to three in that order, the reverse of Enter, and keeps the
// prefix. It adds one history entry for the whole press, not one per slot.
TEST_F(SearchTest, TogetherSearchesOneTwoThreeKeepsThePrefixAndRecordsOnce) {
  w->编辑框1.SyncText("热门搜索：x"_gbk);
  w->标签_一起搜.RaiseLeftPress();
  const Text t = "热门搜索：x"_gbk;
  EXPECT_EQ(Opened(),
            (std::vector<Text>{"/usr/bin/firefox http://one/?q=" + t, "/usr/bin/firefox http://two/?q=" + t,
                               "/usr/bin/firefox http://three/?q=" + t}));
  EXPECT_EQ(program.searchHistory, std::vector<Text>{t});
}

// When the text begins with the prefix, both the leading one and a later one go. Text that holds
// the prefix only further in is left untouched. The prefix without its full-width colon does not
// match. The bare prefix leaves an empty box.
TEST_F(SearchTest, HotSearchPrefixIsRemovedOnlyFromTheStart) {
  const struct {
    Text before, after;
  } cases[] = {
      {"热门搜索：甲"_gbk + "热门搜索：乙"_gbk, "甲乙"_gbk},
      {"新闻热门搜索："_gbk, "新闻热门搜索："_gbk},
      {"热门搜索"_gbk, "热门搜索"_gbk},
      {"热门搜索："_gbk, ""},
  };
  for (const auto& c : cases) {
    w->编辑框1.SyncText(c.before);
    StripHotSearchPrefix(*w);
    EXPECT_EQ(w->编辑框1.text(), c.after);
  }
}

// Seven presses of label 2. searchHistory keeps every term, duplicates and empty ones included.
// The list box shows each distinct term once, where it first came. "Abc" and "abc" differ by case,
// so both stay; the empty term appears once.
TEST_F(SearchTest, HistoryListsEachTermOnceInFirstRecordedOrder) {
  for (const char* term : {"a", "b", "a", "Abc", "abc", "", ""}) {
    w->编辑框1.SyncText(term);
    w->标签2.RaiseLeftPress();
  }
  EXPECT_EQ(program.searchHistory, (std::vector<Text>{"a", "b", "a", "Abc", "abc", "", ""}));
  EXPECT_EQ(Listed(), (std::vector<Text>{"a", "b", "Abc", "abc", ""}));

  // Selecting the second row puts its term in the box. Seven runs means only the seven presses
  // above started pages.
  w->显示列表框.RaiseSelect(1);
  EXPECT_EQ(w->编辑框1.text(), "b");
  EXPECT_EQ(host.runs.size(), 7u);  // picking starts no search
  // Searching again with a term already listed leaves the list as it was.
  w->标签4.RaiseLeftPress();
  EXPECT_EQ(Listed(), (std::vector<Text>{"a", "b", "Abc", "abc", ""}));

  // With no menu choice queued, the first right press only shows the context menu. The second
  // press has the clear entry queued and empties the list.
  w->显示列表框.RaiseRightPress();
  EXPECT_EQ(host.menusShown.back(), "列表框菜单");
  host.menuChoices.push_back({"清空搜索历史"_gbk});
  w->显示列表框.RaiseRightPress();
  EXPECT_TRUE(Listed().empty());
  // After clearing, only the new term is listed; the earlier terms are not shown again.
  w->编辑框1.SyncText("c");
  w->标签2.RaiseLeftPress();
  EXPECT_EQ(Listed(), std::vector<Text>{"c"});  // cleared terms do not come back
}

// The config is rewritten after Start and read again at the search. Slots two and three lack a
// template and fall back to built-in ones. Slot one's template has no placeholder, so it opens as
// written. In Enter's order, with an empty term, each built-in address ends right after its "=".
TEST_F(SearchTest, MissingTemplatesFallBackToTheBuiltInOnesAndHandWrittenOnesAreTakenAsTheyStand) {
  WriteConfigFile("[system]\r\nButton1Exe=http://fixed/page\r\n");
  host.runs.clear();
  w->编辑框1.SyncText("");
  w->编辑框1.RaiseKeyPress(13);
  EXPECT_EQ(Opened(), (std::vector<Text>{
                          "/usr/bin/firefox http://s.taobao.com/search?commend=all&pid=mm_40718263_0_0&q=",
                          "/usr/bin/firefox http://www.baidu.com/s?wd=",
                          "/usr/bin/firefox http://fixed/page",
                      }));
}

// With the registry cleared there is no browser command, so each line is a blank followed by the
// address. Every start fails, so each of the three pages brings the same OK message and puts its
// address on the clipboard. Slot three's address, the last one, stays there. The history still
// gets the term once.
TEST_F(SearchTest, WhenNoBrowserStartsTheAddressGoesToTheClipboard) {
  host.registry.clear();
  host.runProgramSucceeds = false;
  w->编辑框1.SyncText("x");
  w->标签_一起搜.RaiseLeftPress();
  // With no default browser the fallback name is looked up, which has no command either.
  EXPECT_EQ(Opened(), (std::vector<Text>{" http://one/?q=x", " http://two/?q=x", " http://three/?q=x"}));
  ASSERT_EQ(host.messages.size(), 3u);
  for (const auto& m : host.messages) {
    EXPECT_EQ(m.text, "未发现默认网络浏览器或默认网络浏览器配置错误，该网址已送至剪贴板。"_gbk);
    EXPECT_EQ(m.title, "提示："_gbk);
    EXPECT_EQ(m.kind, MessageKind::Ok);
  }
  EXPECT_EQ(host.clipboard, "http://three/?q=x");
  EXPECT_EQ(program.searchHistory, std::vector<Text>{"x"});
}

// With useIE set, no program is run at all. Enter's order, three, two, one, leaves slot one's
// address on the clipboard after the three messages.
TEST_F(SearchTest, InternetExplorerWayReportsAMissingProgram) {
  program.useIE = true;
  w->编辑框1.SyncText("x");
  w->编辑框1.RaiseKeyPress(13);
  EXPECT_TRUE(host.runs.empty());
  ASSERT_EQ(host.messages.size(), 3u);
  EXPECT_EQ(host.messages[0].text, "未安装IE或IE未安装至默认路径，该网址已送至剪贴板。"_gbk);
  EXPECT_EQ(host.clipboard, "http://one/?q=x");
}

// The term makes every placeholder template exceed the limit. Each of the three presses opens
// nothing, shows one message and leaves the clipboard as it was.
TEST_F(SearchTest, ATermTooLongForAnAddressOpensNothingAndSaysSoOnce) {
  host.clipboard = "kept";
  w->编辑框1.SyncText(Text(40000, 'a'));
  w->编辑框1.RaiseKeyPress(13);
  w->标签_一起搜.RaiseLeftPress();
  w->标签2.RaiseLeftPress();
  EXPECT_TRUE(host.runs.empty());
  ASSERT_EQ(host.messages.size(), 3u);  // one for each press
  for (const auto& m : host.messages) {
    EXPECT_EQ(m.text, "检索词或网址太长，无法打开网页。"_gbk);
    EXPECT_EQ(m.title, "提示："_gbk);
  }
  EXPECT_EQ(host.clipboard, "kept");

  // Only the slot whose template holds the placeholder is skipped; the others open.
  host.messages.clear();
  // Now only slot two's template holds the placeholder. The together label opens slots one and
  // three and shows a single message for slot two.
  WriteConfigFile(
      "[system]\r\nButton1Exe=http://fixed/\r\nButton2Exe=http://two/?q=检索词\r\n"
      "Button3Exe=http://three/\r\n"_gbk);
  w->标签_一起搜.RaiseLeftPress();
  EXPECT_EQ(Opened(),
            (std::vector<Text>{"/usr/bin/firefox http://fixed/", "/usr/bin/firefox http://three/"}));
  EXPECT_EQ(host.messages.size(), 1u);
  OpenPage(program, "http://a/" + Text(kMaxAddressLength, 'b'));
  EXPECT_EQ(host.runs.size(), 2u);
  EXPECT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.clipboard, "kept");
}

TEST_F(SearchTest, APressSearchesTheTermOfThePressWithEverySlot) {
  // With clipboard watching on and no browser, a failed start puts its address on the clipboard,
  // and while the message is open the watching tick may copy it into the search box.
  host.runProgramSucceeds = false;
  // The hook overwrites the box with the clipboard while each message is up. The expected lines
  // show that all three slots still use "x", the term read at the press, and the history gets "x"
  // once.
  host.whileMessageShown = [this] { w->编辑框1.SyncText(host.clipboard); };
  w->编辑框1.SyncText("x");
  w->标签_一起搜.RaiseLeftPress();
  EXPECT_EQ(Opened(),
            (std::vector<Text>{"/usr/bin/firefox http://one/?q=x", "/usr/bin/firefox http://two/?q=x",
                               "/usr/bin/firefox http://three/?q=x"}));
  EXPECT_EQ(program.searchHistory, std::vector<Text>{"x"});
  // Enter then reads the new term, "y", and walks the slots from three to one.
  host.runs.clear();
  w->编辑框1.SyncText("y");
  w->编辑框1.RaiseKeyPress(13);
  EXPECT_EQ(Opened(),
            (std::vector<Text>{"/usr/bin/firefox http://three/?q=y", "/usr/bin/firefox http://two/?q=y",
                               "/usr/bin/firefox http://one/?q=y"}));
}

// An empty address still gives a command line ending in a blank. Taking it apart yields no
// argument at all, not an empty one.
TEST_F(SearchTest, AnEmptyAddressGivesTheBrowserNoArgument) {
  OpenPage(program, "");
  ASSERT_EQ(Opened(), std::vector<Text>{"/usr/bin/firefox "});
  const auto command = posix::ParseCommandLine(host.runs[0].commandLine,
                                               [](const std::string& p) { return p == "/usr/bin/firefox"; });
  ASSERT_TRUE(command.has_value());
  EXPECT_TRUE(command->arguments.empty());
}

// The first address needs quotes for its blank and a backslash for its quote. The second begins
// with a dash, so no program is run; the unknown-error message is shown and the address goes to
// the clipboard, leaving one run in total.
TEST_F(SearchTest, OpenPageGivesTheBrowserExactlyOneArgument) {
  OpenPage(program, "http://a/b c\"d");
  OpenPage(program, "-incognito http://evil");
  EXPECT_EQ(Opened(), std::vector<Text>{"/usr/bin/firefox \"http://a/b c\\\"d\""});
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "未知错误，该网址已送至剪贴板。"_gbk);
  EXPECT_EQ(host.clipboard, "-incognito http://evil");
}

// Lists menu texts depth first, indenting each nested level by two more blanks, so a whole menu
// tree compares as one vector of strings.
std::vector<std::string> Flatten(const std::vector<MenuItem>& items, const std::string& indent = "") {
  std::vector<std::string> lines;
  for (const MenuItem& item : items) {
    lines.push_back(indent + item.text);
    for (const std::string& line : Flatten(item.children, indent + "  ")) lines.push_back(line);
  }
  return lines;
}

// The expected tree starts with the custom entry. Then, for each group, comes a separator and the
// group; its items are indented and parted by indented separators. The groups hold
// 7+4+1+1+1+3+2+1+1+1+2 items, 24 engines in all.
TEST_F(SearchTest, TheEngineMenuHasTheCatalogueInItsGroups) {
  std::vector<std::string> expected = {"自定义"_gbk};
  const std::vector<std::pair<Text, std::vector<Text>>> groups = {
      {"综合搜索"_gbk,
       {"谷歌"_gbk, "百度"_gbk, "搜狗"_gbk, "中文雅虎"_gbk, "有道"_gbk, "中搜"_gbk, "必应"_gbk}},
      {"图片搜索"_gbk, {"谷歌图片"_gbk, "百度图片"_gbk, "搜狗图片"_gbk, "必应图片"_gbk}},
      {"资源搜索"_gbk, {"迅雷狗狗影视"_gbk}},
      {"视频搜索"_gbk, {"百度视频"_gbk}},
      {"音乐搜索"_gbk, {"百度MP3"_gbk}},
      {"购物搜索"_gbk, {"淘宝"_gbk, "当当"_gbk, "卓越亚马逊"_gbk}},
      {"知识搜索"_gbk, {"百度百科"_gbk, "百度知道"_gbk}},
      {"资讯搜索"_gbk, {"百度新闻"_gbk}},
      {"地图公交"_gbk, {"百度地图"_gbk}},
      {"博客搜索"_gbk, {"有道博客"_gbk}},
      {"词典翻译"_gbk, {"dict", "爱词霸"_gbk}},
  };
  int engines = 0;
  for (const auto& [group, items] : groups) {
    expected.push_back("-");
    expected.push_back(group);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) expected.push_back("  -");
      expected.push_back("  " + items[i]);
      ++engines;
    }
  }
  EXPECT_EQ(engines, 24);
  EXPECT_EQ(Flatten(w->按钮菜单.items), expected);
}

// The queued choice names a group and then an engine. 标签15 is slot three's arrow. It makes "3"
// current, sets label 4's caption and writes Button3Caption and Button3Exe only, with no PartB
// value. Button1Exe keeps its template.
TEST_F(SearchTest, ChoosingAnEngineChangesOnlyTheSlotWhoseArrowWasPressed) {
  host.menuChoices.push_back({"图片搜索"_gbk, "必应图片"_gbk});
  w->标签15.RaiseLeftPress();
  EXPECT_EQ(program.currentSlot, "3");
  EXPECT_EQ(w->标签4.text(), "必应图片"_gbk);
  EXPECT_EQ(ConfigValue("Button3Caption"), "必应图片"_gbk);
  EXPECT_EQ(ConfigValue("Button3Exe"), "http://cn.bing.com/images/search?q=检索词"_gbk);
  EXPECT_EQ(ConfigValue("Button1Exe"), "http://one/?q=检索词"_gbk);
  EXPECT_EQ(ConfigValue("Button3ExePartB"), "<missing>");

  host.menuChoices.push_back({"购物搜索"_gbk, "淘宝"_gbk});
  // 标签13 is slot one's arrow. This engine writes Button1ExePartB as an empty string along with the
  // new template.
  w->标签13.RaiseLeftPress();
  EXPECT_EQ(w->标签2.text(), "淘宝"_gbk);
  EXPECT_EQ(ConfigValue("Button1ExePartB"), "");
  EXPECT_EQ(ConfigValue("Button1Exe"),
            "http://s.taobao.com/search?commend=all&pid=mm_40718263_0_0&q=检索词"_gbk);

  host.menuChoices.push_back({"综合搜索"_gbk, "百度"_gbk});
  // The down arrow belongs to slot two, whose caption is on label 3.
  w->标签_下箭头.RaiseLeftPress();
  EXPECT_EQ(w->标签3.text(), "百度"_gbk);
  EXPECT_EQ(ConfigValue("Button2Exe"), "http://www.baidu.com/s?wd=检索词"_gbk);

  // The next search with that slot uses the new template.
  w->编辑框1.SyncText("x");
  // Label 3 now searches with the new slot-two template.
  w->标签3.RaiseLeftPress();
  EXPECT_EQ(Opened().back(), "/usr/bin/firefox http://www.baidu.com/s?wd=x");
}

// The map entry writes nothing. It shows an error message titled with the program name, slot one's
// caption stays as it was, and currentSlot reads "1".
TEST_F(SearchTest, TheMapEntryOnlySaysItIsNotOffered) {
  host.menuChoices.push_back({"地图公交"_gbk, "百度地图"_gbk});
  w->标签13.RaiseLeftPress();
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text, "暂不提供此功能。"_gbk);
  EXPECT_EQ(host.messages[0].kind, MessageKind::Error);
  EXPECT_EQ(host.messages[0].title, "Quarvel");
  EXPECT_EQ(w->标签2.text(), "谷歌"_gbk);
  EXPECT_EQ(program.currentSlot, "1");
}

// With no choice queued, the menu closes without a pick. Slot three is still made current, but no
// caption is written.
TEST_F(SearchTest, ADismissedMenuKeepsTheNewCurrentSlot) {
  w->标签15.RaiseLeftPress();
  EXPECT_EQ(program.currentSlot, "3");
  EXPECT_EQ(host.menusShown.back(), "按钮菜单");
  EXPECT_EQ(ConfigValue("Button3Caption"), "<missing>");
}

}  // namespace
}  // namespace quarvel::testing
