#pragma once
// The online notice: a short text between bracketed markers inside a page of the maker's blog,
// fetched every 5 to 10 minutes. Its blocks give the strip 窗口假下 at MainWindow's foot its
// text and the address a click on it opens, and the empty search box a hint of preset
// hot-search terms. The mini web pop-up reads a second page the same way.
#include <mutex>
#include <optional>

#include "core/program.h"
#include "host/threads.h"

namespace quarvel {

class MainWindow;

// The hand-over pair of one kind of fetch: the address the interface thread handed to its
// worker last, and the page text a worker stored last. Workers keep a share of it, so a worker
// that outlives its wait, or the program, still has it to store into.
class FetchPair {
 public:
  Text url;  // the interface thread's alone
  // The worker of this pair's last fetch, the interface thread's alone: while it runs, no other
  // is started.
  std::optional<ThreadHandle> worker;

  void Store(Text text);
  Text Load() const;  // a copy, for the caller to work on

 private:
  mutable std::mutex lock_;
  Text text_;
};

// The longest the interface thread waits for any one fetch.
inline constexpr int kFetchWaitMs = 10000;

const Text& NoticeStart();    // "[联机信息开始]"
const Text& NoticeEnd();      // "[联机信息结束]"
const Text& DefaultAdText();  // "搜宝推荐：Pelloret"

// The bytes between the first start marker and the first end marker after it; empty when
// either is missing. Markers match only where a character begins.
Text ExtractBlock(const Text& text, const Text& start, const Text& end);

// The text of a page body: its bytes up to the first zero byte.
Text PageText(const Bytes& body);

// The blocks a notice carries, each empty when missing (before any default applies).
struct NoticeBlocks {
  Text adText, adLink, presetTerms;
};
NoticeBlocks ReadNotice(const Text& notice);

// Fetches the address in a worker thread and waits for it at most timeoutMs while the window
// events go on being handled; when the pair's last worker is still running, no other is
// started and that one is waited for instead. Then the block between the markers of the text
// the pair holds: the page just fetched, or, when the wait ran out, whatever a fetch of this
// pair stored last (the text is never cleared). Callers guard against the events handled
// meanwhile.
Text FetchBlock(Program& program, const std::shared_ptr<FetchPair>& pair, const Text& address,
                const Text& start, const Text& end, int timeoutMs = kFetchWaitMs);

// The bytes at the address, fetched in a worker thread of its own while the window events go
// on being handled; empty when the address is not a web address, the fetch failed or it took
// longer than timeoutMs (a late worker's bytes are dropped).
Bytes FetchBytes(Program& program, const Text& address, int timeoutMs = kFetchWaitMs);

// The most of a notice's texts that reach the interface. The strip is one line some 50
// characters wide: 256 bytes fill it several times over and cost nothing to lay out. The
// preset terms become a search term, and so part of an address; 1024 bytes keep such an
// address, percent-encoded, well inside what web servers take (8 KB).
inline constexpr std::size_t kStripTextMaxBytes = 256;
inline constexpr std::size_t kPresetTermsMaxBytes = 1024;

// A notice's text as a one-line control shows it: at most maxBytes, cut where a character
// begins, each run of control characters (line breaks, tabs, zero bytes) one blank.
Text NoticeLine(const Text& text, std::size_t maxBytes);

// Start-up: the first notice comes 5 to 10 whole seconds from now.
void ArmNoticeTimer(MainWindow& w);
// A tick of 时钟_联机: the next cycle in 5 to 10 whole minutes, then the notice is fetched and
// applied (the defaults where it has no block).
void NoticeCycle(MainWindow& w);
// A left press on 窗口假下: the shop box while the strip shows its default text, otherwise the
// advertisement link.
void NoticeStripPressed(MainWindow& w);

}  // namespace quarvel
