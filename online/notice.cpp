#include "online/notice.h"

#include "host/http_rules.h"
#include "host/threads.h"
#include "mainwindow/main_window.h"
#include "online/shop_box.h"
#include "resources/addresses.h"
#include "search/history.h"
#include "search/search.h"

namespace quarvel {
namespace {

// Runs the routine in a worker and waits for it at most timeoutMs, handling events; the handle
// is let go whether or not the worker has ended. A worker that cannot be started counts as one
// that never answered.
void RunAndWait(Program& program, std::function<void()> routine, int timeoutMs) {
  std::optional<ThreadHandle> handle = StartThread(std::move(routine));
  if (!handle) return;
  program.WaitForWorker(*handle, timeoutMs);
  CloseThreadHandle(*handle);
}

bool IsControlByte(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

}  // namespace

void FetchPair::Store(Text text) {
  std::lock_guard guard(lock_);
  text_ = std::move(text);
}

Text FetchPair::Load() const {
  std::lock_guard guard(lock_);
  return text_;
}

const Text& NoticeStart() {
  return "[联机信息开始]"_gbk;
}
const Text& NoticeEnd() {
  return "[联机信息结束]"_gbk;
}
const Text& DefaultAdText() {
  return "搜宝推荐：Pelloret"_gbk;
}

Text ExtractBlock(const Text& text, const Text& start, const Text& end) {
  const long p = FindText(text, start);
  if (p == -1) return {};
  const std::size_t q = static_cast<std::size_t>(p) + TextLength(start);
  const long e = FindText(text, end, q);
  if (e == -1) return {};
  return text.substr(q - 1, static_cast<std::size_t>(e) - q);
}

Text PageText(const Bytes& body) {
  return body.substr(0, body.find('\0'));
}

NoticeBlocks ReadNotice(const Text& notice) {
  return {ExtractBlock(notice, "[广告文本开始]"_gbk, "[广告文本结束]"_gbk),
          ExtractBlock(notice, "[广告链接开始]"_gbk, "[广告链接结束]"_gbk),
          ExtractBlock(notice, "[检索词预设开始]"_gbk, "[检索词预设结束]"_gbk)};
}

Text NoticeLine(const Text& text, std::size_t maxBytes) {
  // Control bytes never stand inside a two-byte character (second bytes are 0x40 and above, and
  // not 0x7F), so they are replaced byte by byte; the cut comes after, on the shown text.
  Text line;
  line.reserve(std::min(text.size(), maxBytes + 1));
  for (std::size_t i = 0; i < text.size() && line.size() <= maxBytes; ++i) {
    if (!IsControlByte(static_cast<unsigned char>(text[i])))
      line += text[i];
    else if (i == 0 || !IsControlByte(static_cast<unsigned char>(text[i - 1])))
      line += ' ';
  }
  return line.size() > maxBytes ? TextLeft(line, maxBytes) : line;
}

Text FetchBlock(Program& program, const std::shared_ptr<FetchPair>& pair, const Text& address,
                const Text& start, const Text& end, int timeoutMs) {
  pair->url = address;
  if (!pair->worker || ThreadEnded(*pair->worker)) {
    // The worker has its own copy of the address and its own share of the pair and of the fetch.
    pair->worker = StartThread(
        [pair, url = address, get = program.host.HttpGetRoutine()] { pair->Store(PageText(get(url))); });
  }
  // A handle of its own: the events handled during the wait may start a fetch of this pair.
  if (std::optional<ThreadHandle> worker = pair->worker) program.WaitForWorker(*worker, timeoutMs);
  const Text text = pair->Load();
  if (text.empty()) return {};
  return ExtractBlock(text, start, end);
}

Bytes FetchBytes(Program& program, const Text& address, int timeoutMs) {
  // A hand-over of its own for each fetch: a worker that comes too late stores into a place
  // that nobody reads any more.
  struct Result {
    std::mutex lock;
    bool done = false;
    Bytes bytes;
  };
  if (!IsWebAddress(address)) return {};
  auto result = std::make_shared<Result>();
  RunAndWait(
      program,
      [result, url = address, get = program.host.HttpGetRoutine()] {
        Bytes bytes = get(url);
        std::lock_guard guard(result->lock);
        result->bytes = std::move(bytes);
        result->done = true;
      },
      timeoutMs);
  std::lock_guard guard(result->lock);
  return result->done ? std::move(result->bytes) : Bytes();
}

void ArmNoticeTimer(MainWindow& w) {
  HostServices& host = w.program.host;
  host.SeedRandom();
  w.时钟_联机.SetPeriod(host.RandomInt(5, 10) * 1000);
}

void NoticeCycle(MainWindow& w) {
  Program& p = w.program;
  HostServices& host = p.host;
  // The events handled below must not start another cycle inside this one.
  if (p.noticeCycleRunning) return;
  p.noticeCycleRunning = true;

  host.SeedRandom();
  w.时钟_联机.SetPeriod(host.RandomInt(5, 10) * 60000);
  const Text notice = FetchBlock(p, p.noticeFetch, address::kNoticeUrl, NoticeStart(), NoticeEnd());
  host.ProcessEvents();

  NoticeBlocks blocks = ReadNotice(notice);
  p.adText = blocks.adText.empty() ? DefaultAdText() : std::move(blocks.adText);
  p.adLink = IsWebAddress(blocks.adLink) ? std::move(blocks.adLink) : ShopChannelLink();
  // The page is the network's: the strip and the box get a bounded line of it.
  w.窗口假下.SetText(NoticeLine(p.adText, kStripTextMaxBytes));
  p.presetTerms = NoticeLine(blocks.presetTerms, kPresetTermsMaxBytes);
  if (!p.presetTerms.empty() && w.编辑框1.text().empty()) {
    w.编辑框1.SetText(HotSearchPrefix() + p.presetTerms);
    w.编辑框1.SetTextColour(colour::kSilver);
  }
  p.noticeCycleRunning = false;
}

void NoticeStripPressed(MainWindow& w) {
  Program& p = w.program;
  if (w.窗口假下.text() == DefaultAdText()) {
    OpenShopBox(p);
    w.SetMinimised(true);
    return;
  }
  OpenPage(p, p.adLink, p.useIE);
}

}  // namespace quarvel
