// The online notice: the block format, the fetch with its time-out, the cycle of 时钟_联机 with
// the strip, its click and the hot-search hint.
#include <chrono>
#include <condition_variable>
#include <thread>

#include "online/notice.h"
#include "online/shop_box.h"
#include "resources/addresses.h"
#include "tests/unit/fixture.h"

namespace quarvel::testing {
namespace {

TEST(ExtractBlockTest, CutsBetweenTheFirstStartAndTheFirstEndAfterIt) {
  const Text s = "[联机信息开始]"_gbk, e = "[联机信息结束]"_gbk;
  const struct {
    const char* name;
    Text text, block;
  } cases[] = {
      {"plain", "page " + s + "notice" + e + " tail", "notice"},
      {"no end marker", s + "notice", ""},
      {"no start marker", "notice" + e, ""},
      {"end before start", e + "x" + s + "notice", ""},
      {"empty block", s + e, ""},
      {"second start is content", s + "A" + s + "B" + e, "A" + s + "B"},
      {"first end counts", s + "A" + e + "B" + e, "A"},
      {"content byte for byte", s + " <b>x</b>\r\n\t&amp; \0y"_gbk + e, " <b>x</b>\r\n\t&amp; \0y"_gbk},
      // The byte before "[" opens a two-byte character that swallows the bracket: no marker.
      {"marker only where a character begins", "\xB0" + s + "x" + e, ""},
      {"GBK content", s + "天气 新闻"_gbk + e, "天气 新闻"_gbk},
      {"empty text", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExtractBlock(c.text, s, e), c.block);
  }
}

// A notice page as the blog would serve it, with the blocks given.
Bytes NoticePage(const Text& ad, const Text& link, const Text& terms, const Text& outside = "") {
  return "<html><body>"_gbk + outside + "[联机信息开始]"_gbk + "[检索词预设开始]"_gbk + terms +
         "[检索词预设结束]\r\n[广告文本开始]"_gbk + ad + "[广告文本结束]between[广告链接开始]"_gbk + link +
         "[广告链接结束]"_gbk + "[联机信息结束]</body></html>"_gbk;
}

// A fetch that holds its worker until the test lets it go.
class Gate {
 public:
  void Open() {
    std::lock_guard guard(lock_);
    open_ = true;
    cv_.notify_all();
  }
  void Pass() {
    std::unique_lock guard(lock_);
    cv_.wait(guard, [this] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool open_ = false;
};

bool WaitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class NoticeTest : public ProgramTest {
 protected:
  void SetUp() override {
    host.registry["SOFTWARE\\Clients\\StartMenuInternet\\"] = "firefox.desktop";
    host.registry["SOFTWARE\\Clients\\StartMenuInternet\\firefox.desktop\\shell\\open\\command\\"] =
        "/usr/bin/firefox";
    w = &Start();
  }
  void Serve(const Bytes& page) {
    host.AnswerHttp([page](const Text&) { return page; });
  }
  // Lets the virtual clock run to the next tick of 时钟_联机.
  void NextCycle() { host.Advance(w->时钟_联机.period()); }
  std::vector<Text> Opened() const {
    std::vector<Text> lines;
    for (const auto& run : host.runs) lines.push_back(run.commandLine);
    return lines;
  }
  MainWindow* w = nullptr;
};

TEST_F(NoticeTest, TheFirstNoticeComesFiveToTenSecondsAfterStartAndThenEveryFiveToTenMinutes) {
  // The test host answers RandomInt with the scripted number pulled into the range asked for.
  const struct {
    int answer, firstMs, nextMs;
  } cases[] = {
      {0, 5000, 300000}, {5, 5000, 300000}, {7, 7000, 420000}, {10, 10000, 600000}, {99, 10000, 600000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    TestHost h;
    Program p(h);
    h.randomAnswers = {c.answer, c.answer, c.answer};
    p.LoadWindow(WindowId::Main);
    MainWindow& m = p.mainWindow();
    EXPECT_EQ(m.时钟_联机.period(), c.firstMs);
    h.Advance(c.firstMs - 1);
    EXPECT_TRUE(h.HttpRequests().empty());
    h.Advance(1);
    EXPECT_EQ(h.HttpRequests(), std::vector<Text>{address::kNoticeUrl});
    EXPECT_EQ(m.时钟_联机.period(), c.nextMs);
    h.Advance(c.nextMs);
    EXPECT_EQ(h.HttpRequests().size(), 2u);
  }
}

TEST_F(NoticeTest, ANoticeSetsTheStripItsLinkAndASilverHintInTheEmptySearchBox) {
  const Text ad = "  新品<b>推荐</b>\r\n第二行 "_gbk;
  Serve(NoticePage(ad, "http://shop.example/?a=1&b=2", "天气 新闻"_gbk));
  NextCycle();
  // The block is kept byte for byte; the one-line strip shows its line break as a blank.
  EXPECT_EQ(w->窗口假下.text(), "  新品<b>推荐</b> 第二行 "_gbk);
  EXPECT_EQ(program.adText, ad);
  EXPECT_EQ(program.adLink, "http://shop.example/?a=1&b=2");
  EXPECT_EQ(program.presetTerms, "天气 新闻"_gbk);
  EXPECT_EQ(w->编辑框1.text(), "热门搜索：天气 新闻"_gbk);
  EXPECT_EQ(w->编辑框1.textColour(), colour::kSilver);

  // A click on the strip opens the link; a press on a slot searches the terms alone.
  w->窗口假下.RaiseLeftPress();
  ASSERT_EQ(Opened(), std::vector<Text>{"/usr/bin/firefox http://shop.example/?a=1&b=2"});
  WriteConfigFile("[system]\r\nButton1Exe=http://one/?q=检索词\r\n"_gbk);
  w->标签2.RaiseLeftPress();
  EXPECT_EQ(Opened().back(), "/usr/bin/firefox http://one/?q="_gbk + "天气%20新闻"_gbk);
  EXPECT_EQ(program.searchHistory, std::vector<Text>{"天气 新闻"_gbk});
}

TEST_F(NoticeTest, MissingEmptyOrUnpairedBlocksAndFailedFetchesGiveTheDefaults) {
  const Text s = "[联机信息开始]"_gbk, e = "[联机信息结束]"_gbk;
  const struct {
    const char* name;
    Bytes page;
  } cases[] = {
      {"fetch failed", ""},
      {"no notice", "<html>nothing here</html>"},
      {"notice without its end", s + "[广告文本开始]x[广告文本结束][检索词预设开始]t[检索词预设结束]"_gbk},
      {"empty blocks", NoticePage("", "", "")},
      {"blocks outside the notice",
       "[广告文本开始]x[广告文本结束][检索词预设开始]t[检索词预设结束]"_gbk + s + e},
      {"unpaired markers", s + "[广告文本开始]x[广告链接开始]http://a/[检索词预设开始]t"_gbk + e},
      {"zero byte before the notice", std::string("<html>\0", 7) + Text(NoticePage("x", "http://a/", "t"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    w->窗口假下.SetText("earlier");
    w->编辑框1.SetText("");
    w->编辑框1.SetTextColour(colour::kEditText);
    Serve(c.page);
    NextCycle();
    EXPECT_EQ(w->窗口假下.text(), "搜宝推荐：Pelloret"_gbk);
    EXPECT_EQ(program.adLink, address::kShopChannelUrl);
    EXPECT_EQ(program.presetTerms, "");
    EXPECT_EQ(w->编辑框1.text(), "");
    EXPECT_EQ(w->编辑框1.textColour(), colour::kEditText);
  }
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(NoticeTest, OnlyAWebAddressIsTakenAsTheAdvertisementLink) {
  const struct {
    Text link;
    bool taken;
  } cases[] = {
      {"http://a.example/x", true},        {"HTTPS://a.example/x", true},  {"hTtP://a", true},
      {"file:///etc/passwd", false},       {"javascript:alert(1)", false}, {"ftp://a.example/", false},
      {" http://a.example/", false},       {"-http://a", false},           {"http:/a", false},
      {"\\\\server\\share\\x.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    Serve(NoticePage("ad", c.link, ""));
    NextCycle();
    EXPECT_EQ(program.adLink, c.taken ? c.link : Text(address::kShopChannelUrl));
  }
}

TEST_F(NoticeTest, TheHintGoesOnlyIntoAnEmptyBoxAndStaysUntilTheBoxIsEmptyAgain) {
  w->编辑框1.SyncText("typed");
  Serve(NoticePage("ad", "http://a/", "first"));
  NextCycle();
  EXPECT_EQ(w->编辑框1.text(), "typed");
  EXPECT_EQ(w->编辑框1.textColour(), colour::kEditText);

  w->编辑框1.SyncText("");
  NextCycle();
  EXPECT_EQ(w->编辑框1.text(), "热门搜索：first"_gbk);

  // A later notice does not replace a hint that stands in the box; a click gives the box its
  // colour back and keeps the text.
  Serve(NoticePage("ad", "http://a/", "second"));
  NextCycle();
  EXPECT_EQ(program.presetTerms, "second");
  EXPECT_EQ(w->编辑框1.text(), "热门搜索：first"_gbk);
  w->编辑框1.RaiseLeftPress();
  EXPECT_EQ(w->编辑框1.textColour(), colour::kEditText);
  EXPECT_EQ(w->编辑框1.text(), "热门搜索：first"_gbk);
}

TEST_F(NoticeTest, TheStripOpensTheShopBoxWhileItShowsTheDefaultTextOtherwiseTheLink) {
  // Before the first notice: the shop box, brought back when it was closed; MainWindow makes way.
  auto* box = static_cast<ShopBoxWindow*>(program.Window(WindowId::ShopBox));
  ASSERT_NE(box, nullptr);
  box->标签_关闭按钮.RaiseLeftPress();
  ASSERT_FALSE(box->visible());
  w->窗口假下.RaiseLeftPress();
  EXPECT_TRUE(box->visible());
  EXPECT_EQ(host.switchedTo.back(), WindowId::ShopBox);
  EXPECT_TRUE(w->minimised());

  // After a shop-box "退出" the strip makes the box anew.
  host.menuChoices.push_back({"退出"_gbk});
  box->RaiseTrayEvent(3);
  host.RunPosted();
  ASSERT_FALSE(program.IsWindowLoaded(WindowId::ShopBox));
  w->窗口假下.RaiseLeftPress();
  EXPECT_TRUE(program.IsWindowLoaded(WindowId::ShopBox));

  // An advertisement text equal to the default makes the strip the shop box's, whatever the link.
  Serve(NoticePage("搜宝推荐：Pelloret"_gbk, "http://a.example/", ""));
  NextCycle();
  w->窗口假下.RaiseLeftPress();
  EXPECT_TRUE(host.runs.empty());

  WriteConfigFile("[system]\r\nuseie=yes\r\n");
  program.useIE = true;
  Serve(NoticePage("ad", "http://a.example/", ""));
  NextCycle();
  w->窗口假下.RaiseLeftPress();
  // Without Internet Explorer the address goes to the clipboard, as for any page.
  EXPECT_TRUE(host.runs.empty());
  EXPECT_EQ(host.clipboard, "http://a.example/");
  program.useIE = false;
  w->窗口假下.RaiseLeftPress();
  EXPECT_EQ(Opened(), std::vector<Text>{"/usr/bin/firefox http://a.example/"});
}

TEST_F(NoticeTest, ACycleIsNotStartedAgainWhileItHandlesEvents) {
  Serve(NoticePage("ad", "http://a/", ""));
  // A tick that arrives among the events the cycle lets through.
  host.Post([this] { w->时钟_联机.RaiseTick(); });
  NextCycle();
  EXPECT_EQ(host.HttpRequests().size(), 1u);
  EXPECT_EQ(w->窗口假下.text(), "ad");
}

TEST_F(NoticeTest, AFetchThatTimesOutReappliesThePreviousNotice) {
  Serve(NoticePage("first", "http://first/", "terms"));
  NextCycle();
  ASSERT_EQ(w->窗口假下.text(), "first");
  w->编辑框1.SyncText("");

  auto gate = std::make_shared<Gate>();
  const Bytes late = NoticePage("late", "http://late/", "");
  host.AnswerHttp([gate, late](const Text&) {
    gate->Pass();
    return late;
  });
  host.workerGraceMs = 1;
  const long long tickAt = host.nowMs() + w->时钟_联机.period();
  NextCycle();
  // The cycle gave up on its worker, which has not answered yet, after 10 s on the clock.
  EXPECT_EQ(host.nowMs(), tickAt + kFetchWaitMs);
  EXPECT_EQ(w->窗口假下.text(), "first");
  EXPECT_EQ(program.adLink, "http://first/");
  EXPECT_EQ(w->编辑框1.text(), "热门搜索：terms"_gbk);

  // The late worker still stores its page, for the cycles to come.
  gate->Open();
  EXPECT_TRUE(WaitFor([&] { return program.noticeFetch->Load() == late; }));
}

TEST_F(NoticeTest, EventsAreHandledWhileTheNoticeIsFetchedAndTheCycleGoesOnAsBefore) {
  auto gate = std::make_shared<Gate>();
  Bytes page = NoticePage("ad", "http://a/", "terms");
  host.AnswerHttp([gate, page](const Text&) {
    gate->Pass();
    return page;
  });
  host.workerGraceMs = 1;
  struct Seen {
    int period;
    Text strip;
    std::size_t requests;
  };
  std::vector<Seen> seen;
  host.whileWaiting = [&] {
    seen.push_back({w->时钟_联机.period(), w->窗口假下.text(), host.HttpRequests().size()});
    if (seen.size() == 1) {
      // A tick of 时钟_联机 among the events: the cycle is not entered again.
      w->时钟_联机.RaiseTick();
    }
    if (seen.size() == 50) gate->Open();
  };
  host.randomAnswers = {7};
  NextCycle();
  ASSERT_GE(seen.size(), 50u);
  // Meanwhile: the timer was re-armed first, the strip untouched, one fetch only.
  for (const Seen& s : seen) {
    EXPECT_EQ(s.period, 7 * 60000);
    EXPECT_EQ(s.strip, "搜宝推荐：Pelloret"_gbk);
    EXPECT_LE(s.requests, 1u);
  }
  EXPECT_EQ(seen.back().requests, 1u);
  // Once the worker has answered, the cycle applies its page at once, well within the bound.
  EXPECT_LT(seen.size(), 1000u);
  EXPECT_EQ(w->窗口假下.text(), "ad");
  EXPECT_EQ(w->编辑框1.text(), "热门搜索：terms"_gbk);
  EXPECT_EQ(host.HttpRequests().size(), 1u);
}

TEST_F(NoticeTest, WhatIsTypedDuringTheFetchIsKeptAndGetsNoHint) {
  auto gate = std::make_shared<Gate>();
  host.AnswerHttp([gate](const Text&) {
    gate->Pass();
    return NoticePage("ad", "http://a/", "terms");
  });
  host.workerGraceMs = 1;
  host.whileWaiting = [&] {
    if (w->编辑框1.text().empty()) w->编辑框1.SyncText("typed");
    gate->Open();
  };
  NextCycle();
  EXPECT_EQ(w->窗口假下.text(), "ad");
  EXPECT_EQ(w->编辑框1.text(), "typed");
  EXPECT_EQ(w->编辑框1.textColour(), colour::kEditText);
}

TEST_F(NoticeTest, QuittingDuringTheFetchEndsTheWaitAtOnce) {
  auto gate = std::make_shared<Gate>();
  host.AnswerHttp([gate](const Text&) {
    gate->Pass();
    return Bytes();
  });
  host.workerGraceMs = 1;
  int slices = 0;
  host.whileWaiting = [&] {
    if (++slices == 5) {
      host.menuChoices.push_back({"退出"_gbk});
      w->RaiseTrayEvent(3);
    }
  };
  const long long tickAt = host.nowMs() + w->时钟_联机.period();
  NextCycle();
  EXPECT_EQ(host.endedWith, 0);
  EXPECT_EQ(slices, 5);
  EXPECT_EQ(host.nowMs(), tickAt + 5 * kEventWaitSliceMs);
  gate->Open();
}

TEST_F(NoticeTest, NoNewFetchStartsWhileTheLastOneStillRuns) {
  auto gate = std::make_shared<Gate>();
  std::atomic<int> answers = 0;
  host.AnswerHttp([gate, &answers](const Text&) {
    if (answers++ == 0) gate->Pass();
    return NoticePage("page " + std::to_string(answers.load()), "http://a/", "");
  });
  host.workerGraceMs = 1;
  NextCycle();  // gives up after 10 s; its worker goes on
  ASSERT_EQ(host.HttpRequests().size(), 1u);
  EXPECT_EQ(w->窗口假下.text(), "搜宝推荐：Pelloret"_gbk);

  // The next cycle waits for that worker instead of starting another, and takes its page.
  int slices = 0;
  host.whileWaiting = [&] {
    if (++slices == 3) gate->Open();
  };
  NextCycle();
  EXPECT_EQ(host.HttpRequests().size(), 1u);
  EXPECT_EQ(w->窗口假下.text(), "page 1");

  // Once it has ended, the cycle after fetches anew.
  host.whileWaiting = nullptr;
  host.workerGraceMs = 5000;
  NextCycle();
  EXPECT_EQ(host.HttpRequests().size(), 2u);
  EXPECT_EQ(w->窗口假下.text(), "page 2");
}

TEST(NoticeLineTest, ShowsABoundedLineWithoutControlCharacters) {
  const struct {
    const char* name;
    Text text;
    std::size_t max;
    Text line;
  } cases[] = {
      {"short text unchanged", "新品 <b>x</b>"_gbk, 256, "新品 <b>x</b>"_gbk},
      {"line break", "a\r\nb", 256, "a b"},
      {"each run one blank", "\t\ta\x01\x7f\x1f b\n", 256, " a  b "},
      {"zero byte", std::string("a\0b", 3), 256, "a b"},
      {"cut at the bound", std::string(300, 'x'), 256, std::string(256, 'x')},
      {"no half character", "a" + std::string(10, '\0') + "天气"_gbk, 3, "a "},
      {"a whole character at the end", "ab天气"_gbk, 4, "ab天"_gbk},
      {"a lead byte cut off", "abc天"_gbk, 4, "abc"},
      {"controls counted after they are joined", "\r\n\r\n" + "天气"_gbk, 3, " 天"_gbk},
      {"empty", "", 256, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NoticeLine(c.text, c.max), c.line);
  }
  // Two-byte characters whose second byte looks like ASCII stay whole: 0x40..0x7E follow a lead.
  EXPECT_EQ(NoticeLine("\x81\x40\x81\x7e", 256), "\x81\x40\x81\x7e");
}

TEST_F(NoticeTest, AHugeNoticeReachesTheStripAndTheBoxAsABoundedLine) {
  Text ad = "第一行\r\n"_gbk;
  while (ad.size() < 3 * 1024 * 1024) ad += "广告文本 "_gbk;
  Text terms = "天气\t新闻"_gbk;
  while (terms.size() < 1024 * 1024) terms += "热门"_gbk;
  Serve(NoticePage(ad, "http://a/", terms));
  NextCycle();
  const Text strip = w->窗口假下.text();
  EXPECT_EQ(strip.size(), kStripTextMaxBytes);
  EXPECT_EQ(strip, TextLeft("第一行 "_gbk + ad.substr(8), kStripTextMaxBytes));
  EXPECT_EQ(program.presetTerms, TextLeft("天气 新闻"_gbk + terms.substr(9), kPresetTermsMaxBytes));
  EXPECT_LE(program.presetTerms.size(), kPresetTermsMaxBytes);
  EXPECT_EQ(w->编辑框1.text(), "热门搜索："_gbk + program.presetTerms);
  // The link is still the notice's, and the text the strip shows now opens it.
  w->窗口假下.RaiseLeftPress();
  EXPECT_EQ(Opened(), std::vector<Text>{"/usr/bin/firefox http://a/"});
}

TEST(FetchBlockTest, ATimedOutFetchWorksOnTheTextAFetchOfItsPairStoredLast) {
  TestHost host;
  Program program(host);
  auto pair = std::make_shared<FetchPair>();
  const Text s = "[s]", e = "[e]";
  auto gate = std::make_shared<Gate>();
  std::atomic<int> answer = 0;
  const Bytes pages[] = {"[s]one[e]", "[s]two[e]", "[s]three[e]"};
  host.AnswerHttp([&, gate](const Text&) {
    const int n = answer++;
    if (n > 0) gate->Pass();
    return pages[n];
  });
  // Before any fetch has completed the text is empty.
  EXPECT_EQ(FetchBlock(program, pair, "http://x/", s, e), "one");
  EXPECT_EQ(pair->url, "http://x/");
  host.workerGraceMs = 1;
  EXPECT_EQ(FetchBlock(program, pair, "http://y/", s, e, 50), "one");
  EXPECT_EQ(pair->url, "http://y/");
  gate->Open();
  // The next fetch starts a worker of its own once this one has ended.
  EXPECT_TRUE(WaitFor([&] { return pair->Load() == "[s]two[e]" && ThreadEnded(*pair->worker); }));
  host.workerGraceMs = 5000;
  EXPECT_EQ(FetchBlock(program, pair, "http://z/", s, e), "three");
  // Pairs are never mixed.
  auto other = std::make_shared<FetchPair>();
  host.AnswerHttp([](const Text&) { return Bytes(); });
  EXPECT_EQ(FetchBlock(program, other, "http://z/", s, e), "");
  EXPECT_EQ(pair->Load(), "[s]three[e]");
}

TEST(FetchBlockTest, AWorkerThatOutlivesTheProgramStillHasItsPairToStoreInto) {
  auto gate = std::make_shared<Gate>();
  std::weak_ptr<FetchPair> pair;
  {
    TestHost host;
    host.workerGraceMs = 1;
    Program program(host);
    host.AnswerHttp([gate](const Text&) {
      gate->Pass();
      return Bytes("[s]late[e]");
    });
    pair = program.noticeFetch;
    EXPECT_EQ(FetchBlock(program, program.noticeFetch, "http://x/", "[s]", "[e]", 20), "");
  }
  // The program and its host are gone; the worker answers now, stores and lets go.
  gate->Open();
  EXPECT_TRUE(WaitFor([&] { return pair.expired(); }));
}

}  // namespace
}  // namespace quarvel::testing
