// The mini web pop-up: the page it fetches, the two files it writes, its place and its life.
#include <chrono>
#include <condition_variable>
#include <thread>

#include "online/mini_web.h"
#include "online/notice.h"
#include "online/shop_box.h"
#include "resources/addresses.h"
#include "resources/mini_web_page.h"
#include "tests/unit/fixture.h"

namespace quarvel::testing {
namespace {

const char kCssUrl[] = "http://css.example/style.css";
const Bytes kFetchedCss = std::string("a { color: red }\0\xff", 19);

class MiniWebTest : public ProgramTest {
 protected:
  // Each test starts the program before it serves a page, so each window the test opens belongs to
  // a program that is already running.
  void SetUp() override { Start(); }
  // The blog page with a notice holding the blocks given, and the style sheet at kCssUrl.
  void Serve(const Text& css, const Text& content, const Text& outside = "") {
    // The test builds the page from the notice's start and end markers. The style sheet address
    // and the page content each sit in their own marked block, and a stray "x" separates the two
    // blocks. Any text in outside comes before the notice.
    const Bytes page = "<p>"_gbk + outside + "[联机信息开始][css网址开始]"_gbk + css +
                       "[css网址结束]x[子夹1html内容开始]"_gbk + content +
                       "[子夹1html内容结束][联机信息结束]"_gbk;
    // The answer depends on the URL. The blog address gets the page, kCssUrl gets kFetchedCss, and
    // any other URL gets empty Bytes. An unreachable style sheet therefore reads as an empty
    // fetch.
    host.AnswerHttp([page](const Text& url) {
      if (url == address::kMiniWebUrl) return page;
      if (url == kCssUrl) return kFetchedCss;
      return Bytes();
    });
  }
  // The test loads the window and then runs the posted work. The checks after Open then see the
  // files and the view as the pop-up left them.
  MiniWebWindow* Open() {
    auto* w = static_cast<MiniWebWindow*>(program.LoadWindow(WindowId::MiniWeb));
    host.RunPosted();
    return w;
  }
  std::optional<Bytes> File(const std::string& name) {
    // Names may contain "/" as in "ad/css.css" and are joined to the run directory with a
    // backslash. An empty optional means the file is absent.
    return host.ReadFileBytes(host.RunDirectory() + "\\" + name);
  }
};

TEST(MiniWebPageTest, TheStoredTextsAreThoseOfTheOriginalPage) {
  EXPECT_EQ(DefaultMiniWebCss().size(), 947u);
  EXPECT_EQ(MiniWebHeadLine(), "<head><link rel=\"stylesheet\" type=\"text/css\" href=\"css.css\"/> </head>");
  EXPECT_EQ(DefaultMiniWebCss().substr(0, 6), "<!--\r\n");
  EXPECT_EQ(DefaultMiniWebCss().substr(DefaultMiniWebCss().size() - 5), "\r\n-->");
  EXPECT_NE(DefaultMiniWebCss().find(
                "\r\na:hover {  font-family: \"Verdana\", \"Arial\", \"Helvetica\", \"sans-serif\"; "
                "font-size: 12pt; "
                "font-style: normal; line-height: normal; font-weight: normal; font-variant: normal; "
                "text-transform: none; color: #FF0000; text-decoration: none}\r\n"),
            Text::npos);
  // The shop channel's link, its "&" written as the entity.
  const Text& page = DefaultMiniWebPage();
  Text link = address::kShopChannelUrl;
  // The search resumes 5 bytes on, past the "&amp;" just written. Without that step the "&" inside
  // the entity would be found and replaced again.
  for (std::size_t at = link.find('&'); at != Text::npos; at = link.find('&', at + 5))
    link.replace(at, 1, "&amp;");
  EXPECT_NE(page.find("\r\n      <div align=\"center\"><font size=\"3\"><a href=\"" + link +
                      "\" target=\"_blank\">"_gbk + "淘宝网，淘实惠！</a></font></div>\r\n    </td>\r\n"_gbk),
            Text::npos);
  EXPECT_EQ(page.substr(0, 33), "<html>\r\n<head>\r\n<title>\xCE\xDE\xB1\xEA\xCC\xE2\xCE\xC4\xB5\xB5");
  // Without the link, the page is a fixed 459 bytes. A 95-byte link makes 554.
  EXPECT_EQ(page.size() - link.size(), 554u - 95u);  // 554 bytes with the usual 95-byte link
  EXPECT_EQ(page.substr(page.size() - 9), "</html>\r\n");
}

TEST_F(MiniWebTest, WritesTheFetchedOrTheStoredStyleSheetAndPage) {
  // Each case pairs the served blocks with the two files expected. An empty css block falls back
  // to DefaultMiniWebCss(). An empty content block falls back to DefaultMiniWebPage(), whatever
  // the style sheet. A non-empty content block is written after MiniWebHeadLine(). A style sheet
  // whose address answers nothing still gives an empty css.css rather than the default.
  const struct {
    const char* name;
    Text css, content;
    Bytes cssFile, pageFile;
  } cases[] = {
      {"both blocks", kCssUrl, "<a href=x>甲</a>\r\n"_gbk, kFetchedCss,
       MiniWebHeadLine() + "<a href=x>甲</a>\r\n"_gbk},
      {"content only", "", "<p>c</p>", DefaultMiniWebCss(), MiniWebHeadLine() + "<p>c</p>"},
      {"style sheet only", kCssUrl, "", kFetchedCss, DefaultMiniWebPage()},
      {"neither", "", "", DefaultMiniWebCss(), DefaultMiniWebPage()},
      {"style sheet that cannot be fetched", "http://css.example/missing", "c", "", MiniWebHeadLine() + "c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Serve(c.css, c.content);
    MiniWebWindow* w = Open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(File("ad/css.css"), c.cssFile);
    EXPECT_EQ(File("ad/miniweb1.html"), c.pageFile);
    // The browser control is pointed at the written page through its full path under the run
    // directory.
    EXPECT_EQ(w->超文本浏览框_1.text(), host.RunDirectory() + "\\ad\\miniweb1.html");
    EXPECT_EQ(program.miniWebFolder, host.RunDirectory() + "\\ad\\");
    // The pop-up is destroyed and the posted work run between cases. Without this, the next Open
    // would reuse the loaded window and fetch nothing.
    program.DestroyWindow(WindowId::MiniWeb);
    host.RunPosted();
  }
  // No case, not even the failed style sheet, raises a message to the user.
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MiniWebTest, WithoutAPageOrANoticeBothDefaultsAreWritten) {
  // The three pages are an empty answer, a notice start with no end, and an empty notice whose
  // style sheet block lies outside it. None of them yields a usable block, so both stored texts
  // are written.
  for (const Bytes& page : {Bytes(), Bytes("[联机信息开始][css网址开始]http://x/[css网址结束]"_gbk),
                            Bytes("[css网址开始]http://x/[css网址结束][联机信息开始][联机信息结束]"_gbk)}) {
    host.AnswerHttp([page](const Text&) { return page; });
    Open();
    EXPECT_EQ(File("ad/css.css"), DefaultMiniWebCss());
    EXPECT_EQ(File("ad/miniweb1.html"), DefaultMiniWebPage());
    program.DestroyWindow(WindowId::MiniWeb);
    host.RunPosted();
  }
}

TEST_F(MiniWebTest, ThePopUpStandsAtTheLowerRightWithItsViewCutByTheInnerFrame) {
  const struct {
    int width, height;
    WorkAreaRect area;
    Rect place;
  } cases[] = {
      {1920, 1080, {0, 0, 1920, 1040}, {1618, 924, 298, 112}},
      {1366, 768, {0, 0, 1366, 728}, {1064, 612, 298, 112}},
      // A task bar at the top counts as 40 pixels at the bottom.
      {1366, 768, {0, 30, 1366, 768}, {1064, 612, 298, 112}},
      {1920, 1080, {0, 0, 1920, 1050}, {1618, 934, 298, 112}},
  };
  for (const auto& c : cases) {
    host.screenWidth = c.width;
    host.screenHeight = c.height;
    host.workArea = c.area;
    MiniWebWindow* w = Open();
    EXPECT_EQ(w->rect(), c.place);
    EXPECT_TRUE(w->visible());
    // The browser is larger than the frame and starts left of and above it. Being a child of
    // 外形框_里层, it shows only the part inside that frame.
    EXPECT_EQ(w->超文本浏览框_1.rect(), (Rect{-10, -16, 396, 201}));
    EXPECT_EQ(w->超文本浏览框_1.parent(), &w->外形框_里层);
    program.DestroyWindow(WindowId::MiniWeb);
    host.RunPosted();
  }
}

TEST_F(MiniWebTest, OpeningItAgainOnlyBringsItForwardAndClosingLeavesTheFiles) {
  Serve("", "first");
  MiniWebWindow* w = Open();
  Serve("", "second");
  // A second Open returns the same window. It makes no second request, and the page file keeps
  // "first" although "second" is now served.
  EXPECT_EQ(Open(), w);
  EXPECT_EQ(host.HttpRequests(), std::vector<Text>{address::kMiniWebUrl});
  EXPECT_EQ(host.switchedTo.back(), WindowId::MiniWeb);
  EXPECT_EQ(File("ad/miniweb1.html"), MiniWebHeadLine() + "first");

  // A press on 标签1 starts a window drag. A press on 标签_1 closes the pop-up once the posted work
  // runs.
  w->标签1.RaiseLeftPress();
  EXPECT_EQ(host.windowDrags, 1);
  w->标签_1.RaiseLeftPress();
  host.RunPosted();
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::MiniWeb));
  EXPECT_EQ(File("ad/miniweb1.html"), MiniWebHeadLine() + "first");
  EXPECT_EQ(File("ad/css.css"), DefaultMiniWebCss());

  // Once the pop-up has been closed, opening it fetches again and rewrites the page with the new
  // content.
  Open();
  EXPECT_EQ(host.HttpRequests().size(), 2u);
  EXPECT_EQ(File("ad/miniweb1.html"), MiniWebHeadLine() + "second");
}

TEST_F(MiniWebTest, SpecialOfferInEitherMenuOfTheShopBoxOpensThePopUp) {
  auto* box = static_cast<ShopBoxWindow*>(program.Window(WindowId::ShopBox));
  ASSERT_NE(box, nullptr);
  Serve("", "c");
  host.menuChoices.push_back({"特别推荐"_gbk});
  // Tray event 3 with "特别推荐" chosen opens the pop-up from the tray menu. The press on 标签_更多按钮 does
  // the same through the more menu.
  box->RaiseTrayEvent(3);
  ASSERT_TRUE(program.IsWindowLoaded(WindowId::MiniWeb));
  EXPECT_EQ(File("ad/miniweb1.html"), MiniWebHeadLine() + "c");
  program.DestroyWindow(WindowId::MiniWeb);
  host.RunPosted();

  host.menuChoices.push_back({"特别推荐"_gbk});
  box->标签_更多按钮.RaiseLeftPress();
  EXPECT_TRUE(program.IsWindowLoaded(WindowId::MiniWeb));
  EXPECT_EQ(host.menusShown, (std::vector<std::string>{"托盘菜单", "主窗口更多菜单"}));
  EXPECT_EQ(host.HttpRequests().size(), 2u);
}

TEST_F(MiniWebTest, WindowsClosedWhileThePageIsFetchedAreLeftAlone) {
  // "特别推荐" in the shop box's more menu; while the page is fetched, a second "特别推荐" brings
  // the pop-up forward and its × closes it, and the shop box is closed with its "退出".
  auto* box = static_cast<ShopBoxWindow*>(program.Window(WindowId::ShopBox));
  ASSERT_NE(box, nullptr);
  Serve("", "c");
  // The test keeps the answer that Serve installed and wraps it. The fetch then spins until gate
  // is set, while the program's wait loop keeps calling whileWaiting.
  const auto held = host.http->answer;
  auto gate = std::make_shared<std::atomic<bool>>(false);
  host.AnswerHttp([held, gate](const Text& url) {
    while (!*gate) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return held(url);
  });
  // A 1 ms grace keeps the test from waiting long on the held worker when windows close.
  host.workerGraceMs = 1;
  int slices = 0;
  host.whileWaiting = [&] {
    ++slices;
    // The first slice chooses "特别推荐" again during the fetch. The second slice closes the pop-up
    // with its × and quits the shop box. Only the third slice lets the fetch answer.
    if (slices == 1) {
      host.menuChoices.push_back({"特别推荐"_gbk});
      box->RaiseTrayEvent(3);
    }
    if (slices == 2) {
      auto* popUp = static_cast<MiniWebWindow*>(program.Window(WindowId::MiniWeb));
      ASSERT_NE(popUp, nullptr);
      popUp->标签_1.RaiseLeftPress();
      host.menuChoices.push_back({"退出"_gbk});
      box->RaiseTrayEvent(3);
    }
    if (slices == 3) *gate = true;
  };
  host.menuChoices.push_back({"特别推荐"_gbk});
  box->标签_更多按钮.RaiseLeftPress();
  host.RunPosted();
  EXPECT_GE(slices, 3);
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::MiniWeb));
  EXPECT_FALSE(program.IsWindowLoaded(WindowId::ShopBox));
  // One fetch; the closed pop-up wrote nothing.
  EXPECT_EQ(host.HttpRequests().size(), 1u);
  // The answer comes after the pop-up closed, so no page file is written.
  EXPECT_FALSE(File("ad/miniweb1.html"));

  // The next "特别推荐" makes it anew.
  host.whileWaiting = nullptr;
  // The test restores the usual grace and the shop box, so the next "特别推荐" loads the pop-up and
  // writes its page at once.
  host.workerGraceMs = 5000;
  OpenShopBox(program);
  host.menuChoices.push_back({"特别推荐"_gbk});
  static_cast<ShopBoxWindow*>(program.Window(WindowId::ShopBox))->标签_更多按钮.RaiseLeftPress();
  EXPECT_TRUE(program.IsWindowLoaded(WindowId::MiniWeb));
  EXPECT_EQ(File("ad/miniweb1.html"), MiniWebHeadLine() + "c");
}

TEST_F(MiniWebTest, AStyleSheetAddressThatIsNoWebAddressIsNotFetched) {
  // None of these four addresses starts with http or https. The blog page stays the last request
  // made, and css.css is written empty.
  for (const Text css : {"file:///etc/passwd", "gopher://127.0.0.1/x", "ftp://a/x.css", "css.css"}) {
    SCOPED_TRACE(css);
    Serve(css, "c");
    Open();
    EXPECT_EQ(host.HttpRequests().back(), address::kMiniWebUrl);
    EXPECT_EQ(File("ad/css.css"), "");
    program.DestroyWindow(WindowId::MiniWeb);
    host.RunPosted();
  }
}

TEST_F(MiniWebTest, LinksForANewWindowOpenInTheDefaultBrowserEvenWithInternetExplorerChosen) {
  // The registry names a default browser and its open command. With useIE set, a link asking for a
  // new window still runs that command, with the address appended unchanged.
  host.registry["SOFTWARE\\Clients\\StartMenuInternet\\"] = "firefox.desktop";
  host.registry["SOFTWARE\\Clients\\StartMenuInternet\\firefox.desktop\\shell\\open\\command\\"] =
      "/usr/bin/firefox";
  program.useIE = true;
  MiniWebWindow* w = Open();
  w->超文本浏览框_1.onNewWindow("http://shop.example/?a=1&b=2");
  ASSERT_EQ(host.runs.size(), 1u);
  EXPECT_EQ(host.runs[0].commandLine, "/usr/bin/firefox http://shop.example/?a=1&b=2");
}

TEST_F(MiniWebTest, AFileNamedAdTakesThePlaceOfTheFolderAndTheWritesFail) {
  { std::ofstream(host.NativePath("ad")) << "not a folder"; }
  Serve("", "c");
  MiniWebWindow* w = Open();
  EXPECT_EQ(program.miniWebFolder, host.RunDirectory() + "\\ad\\");
  EXPECT_EQ(w->超文本浏览框_1.text(), host.RunDirectory() + "\\ad\\miniweb1.html");
  EXPECT_EQ(File("ad"), "not a folder");
  EXPECT_FALSE(File("miniweb1.html"));
  EXPECT_TRUE(w->visible());
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(MiniWebTest, WhenNoFolderCanBeMadeTheFilesGoIntoTheProgramsFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "a dangling symbolic link needs privileges that a Windows user does not have";
#endif
  // A link named "ad" that leads nowhere: it is not there, and nothing can be made in its place.
  std::filesystem::create_symlink(host.NativePath("nowhere/ad"), host.NativePath("ad"));
  Serve("", "c");
  MiniWebWindow* w = Open();
  EXPECT_EQ(program.miniWebFolder, host.RunDirectory() + "\\");
  EXPECT_EQ(File("miniweb1.html"), MiniWebHeadLine() + "c");
  EXPECT_EQ(File("css.css"), DefaultMiniWebCss());
  EXPECT_EQ(w->超文本浏览框_1.text(), host.RunDirectory() + "\\miniweb1.html");
  EXPECT_FALSE(std::filesystem::exists(host.NativePath("nowhere")));
}

TEST_F(MiniWebTest, AStyleSheetServerThatNeverAnswersHoldsThePopUpForTheUsualWaitOnly) {
  struct Gate {
    std::mutex lock;
    std::condition_variable cv;
    bool open = false;
  };
  auto gate = std::make_shared<Gate>();
  const Bytes page =
      "[联机信息开始][css网址开始]http://stall/[css网址结束][子夹1html内容开始]c[子夹1html内容结束][联机信息结束]"_gbk;
  host.AnswerHttp([this, gate, page](const Text& url) {
    if (url != "http://stall/") return page;
    // The worker shortens the grace itself once it blocks on the style sheet. Closing down later
    // therefore does not hang on it.
    host.workerGraceMs = 1;
    std::unique_lock guard(gate->lock);
    gate->cv.wait(guard, [&] { return gate->open; });
    return Bytes("late css");
  });
  const long long began = host.nowMs();
  MiniWebWindow* w = Open();
  // The page came at once; the style sheet was waited for 10 s on the clock.
  EXPECT_EQ(host.nowMs() - began, kFetchWaitMs);
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->visible());
  EXPECT_EQ(File("ad/css.css"), "");
  EXPECT_EQ(File("ad/miniweb1.html"), MiniWebHeadLine() + "c");
  {
    // The gate is opened last, so the worker still blocked on the style sheet can return and end.
    std::lock_guard guard(gate->lock);
    gate->open = true;
  }
  gate->cv.notify_all();
}

}  // namespace
}  // namespace quarvel::testing
