// Where an HTML view may go and which new windows reach the browser: pages that the network
// filled try to reach local files, scripts and other schemes.
#include <gtest/gtest.h>

#include "host/web_rules.h"

namespace quarvel {
namespace {

TEST(WebRulesTest, EverySpellingOfALocalFileGivesTheSameKey) {
  const struct {
    const char* address;
    const char* key;
  } cases[] = {
      {"C:\\Program Files\\Quarvel\\tb_temp.htm", "c:\\program files\\quarvel\\tb_temp.htm"},
      {"c:/program files/quarvel/TB_TEMP.HTM", "c:\\program files\\quarvel\\tb_temp.htm"},
      {"file:///C:/Program%20Files/Quarvel/tb_temp.htm", "c:\\program files\\quarvel\\tb_temp.htm"},
      {"FILE:///C|/Program Files/Quarvel/tb_temp.htm", "c:\\program files\\quarvel\\tb_temp.htm"},
      {"file:/C:/Program Files/Quarvel/tb_temp.htm#top", "c:\\program files\\quarvel\\tb_temp.htm"},
      {"file://C:\\x\\a.htm?q=1", "c:\\x\\a.htm"},
      {"file:///C:/%E5%B9%BF%E5%91%8A/a.htm", "c:\\\xE5\xB9\xBF\xE5\x91\x8A\\a.htm"},  // UTF-8 escapes
      {"file:///C:/x/%zz%4", "c:\\x\\%zz%4"},  // broken escapes stay as they are
      {"file://server/share/a.htm", "\\\\server\\share\\a.htm"},
      {"\\\\server\\share\\a.htm", "\\\\server\\share\\a.htm"},
      {"file:///etc/passwd", "\\etc\\passwd"},
      {"/etc/passwd", "\\etc\\passwd"},
      // Not local files.
      {"http://example.com/C:/x", ""},
      {"about:blank", ""},
      {"tb_temp.htm", ""},
      {"C:tb_temp.htm", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(LocalFileKey(c.address), c.key) << c.address;
}

TEST(WebRulesTest, AViewGoesOnlyToItsOwnLocalPageAndToTheWeb) {
  const char* const page = "C:\\Quarvel\\ad\\miniweb1.html";
  const struct {
    const char* address;
    bool mainFrame;
    const char* allowed;
    bool may;
  } cases[] = {
      {"file:///C:/Quarvel/ad/miniweb1.html", true, page, true},
      {"C:\\QUARVEL\\AD\\MINIWEB1.HTML", true, page, true},
      // The page in a frame of another page, or another local file anywhere: refused.
      {"file:///C:/Quarvel/ad/miniweb1.html", false, page, false},
      {"file:///C:/Quarvel/config.ini", true, page, false},
      {"file:///C:/Quarvel/ad/../ad/miniweb1.html", true, page, false},
      {"file:///C:/Quarvel/ad/miniweb1.html.evil", true, page, false},
      {"\\\\attacker\\share\\x.htm", true, page, false},
      // A view sent to a web address has no local page at all.
      {"file:///C:/Quarvel/ad/miniweb1.html", true, "", false},
      // The web, and what pages build for themselves.
      {"https://s.click.example/t?id=1", true, page, true},
      {"HTTP://example.com/", false, page, true},
      {"about:blank", false, page, true},
      {"data:text/html,x", false, page, true},
      {"blob:https://example.com/1", false, page, true},
      // Everything else.
      {"javascript:alert(1)", true, page, false},
      {"res://ieframe.dll/navcancl.htm", true, page, false},
      {"mailto:a@example.com", true, page, false},
      {"ftp://example.com/", true, page, false},
      {"", true, page, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ViewMayNavigate(c.address, c.mainFrame, c.allowed), c.may)
        << c.address << " main frame " << c.mainFrame << " allowed " << c.allowed;
}

TEST(WebRulesTest, OnlyWebAddressesTheUserClickedReachTheBrowser) {
  const struct {
    const char* address;
    bool userInitiated;
    bool goes;
  } cases[] = {
      {"http://s.click.example/t?id=1", true, true},
      {"HTTPS://example.com/", true, true},
      {"http://example.com/", false, false},  // a script's own window.open
      {"file:///C:/Windows/system32/calc.exe", true, false},
      {"C:\\Windows\\system32\\calc.exe", true, false},
      {"javascript:void(0)", true, false},
      {"mailto:a@example.com", true, false},
      {"", true, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NewWindowGoesToBrowser(c.address, c.userInitiated), c.goes)
        << c.address << " " << c.userInitiated;
}

TEST(WebRulesTest, AddressesAreHandedOnInPrintableAscii) {
  EXPECT_EQ(EncodedAddress("http://a.example/s?q=\xE8\x8C\xB6 cup&x=%41"),
            "http://a.example/s?q=%E8%8C%B6%20cup&x=%41");
  EXPECT_EQ(EncodedAddress(std::string("a\0\x7F\t\r\nb", 7)), "a%00%7F%09%0D%0Ab");
}

}  // namespace
}  // namespace quarvel
