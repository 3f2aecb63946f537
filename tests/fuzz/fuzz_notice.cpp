// A notice page from the network: cutting out the notice and its blocks never fails, every
// block is a piece of the page that holds no end marker of its own, and the lines the strip and
// the search box show are bounded and free of control characters.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "online/notice.h"

namespace {

using quarvel::Text;
using namespace quarvel::literals;

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::vector<Text>& Markers() {
  static const std::vector<Text> markers = {
      quarvel::NoticeStart(), quarvel::NoticeEnd(), "[广告文本开始]"_gbk,      "[广告文本结束]"_gbk,
      "[广告链接开始]"_gbk,   "[广告链接结束]"_gbk, "[检索词预设开始]"_gbk,    "[检索词预设结束]"_gbk,
      "[css网址开始]"_gbk,    "[css网址结束]"_gbk,  "[子夹1html内容开始]"_gbk, "[子夹1html内容结束]"_gbk,
  };
  return markers;
}

// A block cut out of text: a piece of it, with no end marker where a character begins inside.
void CheckBlock(const Text& text, const Text& block, const Text& end) {
  if (block.empty()) return;
  Check(text.find(block) != Text::npos);
  Check(quarvel::FindText(block, end) == -1);
}

// A line shown: bounded, no control byte, and the start of the block with each run of control
// bytes made one blank.
void CheckLine(const Text& block, const Text& line, std::size_t maxBytes) {
  Check(line.size() <= maxBytes);
  Text joined;
  for (std::size_t i = 0; i < block.size(); ++i) {
    const auto b = static_cast<unsigned char>(block[i]);
    const bool control = b < 0x20 || b == 0x7F;
    if (!control)
      joined += block[i];
    else if (i == 0 || !(static_cast<unsigned char>(block[i - 1]) < 0x20 || block[i - 1] == 0x7F))
      joined += ' ';
  }
  for (const char c : line) Check(!(static_cast<unsigned char>(c) < 0x20 || c == 0x7F));
  Check(joined.compare(0, line.size(), line) == 0);
  // Cut only where the next character would not fit.
  if (line.size() < joined.size()) Check(line.size() + quarvel::CharLength(joined, line.size()) > maxBytes);
}

// FindText the plain way: every character boundary from the start, a byte-for-byte match that
// ends on a boundary too.
long ReferenceFind(const Text& text, const Text& what) {
  for (std::size_t i = 0; i < text.size(); i += quarvel::CharLength(text, i)) {
    if (text.compare(i, what.size(), what) != 0) continue;
    std::size_t end = i;
    while (end < i + what.size()) end += quarvel::CharLength(text, end);
    if (end == i + what.size()) return static_cast<long>(i + 1);
  }
  return -1;
}

void CheckPage(const quarvel::Bytes& page) {
  using namespace quarvel;
  const Text text = PageText(page);
  Check(page.compare(0, text.size(), text) == 0);
  Check(text.find('\0') == Text::npos);
  for (const Text& marker : Markers()) Check(FindText(text, marker) == ReferenceFind(text, marker));
  const Text notice = ExtractBlock(text, NoticeStart(), NoticeEnd());
  CheckBlock(text, notice, NoticeEnd());

  const NoticeBlocks blocks = ReadNotice(notice);
  CheckBlock(notice, blocks.adText, "[广告文本结束]"_gbk);
  CheckBlock(notice, blocks.adLink, "[广告链接结束]"_gbk);
  CheckBlock(notice, blocks.presetTerms, "[检索词预设结束]"_gbk);
  CheckBlock(notice, ExtractBlock(notice, "[css网址开始]"_gbk, "[css网址结束]"_gbk), "[css网址结束]"_gbk);
  CheckBlock(notice, ExtractBlock(notice, "[子夹1html内容开始]"_gbk, "[子夹1html内容结束]"_gbk),
             "[子夹1html内容结束]"_gbk);

  CheckLine(blocks.adText, NoticeLine(blocks.adText, kStripTextMaxBytes), kStripTextMaxBytes);
  CheckLine(blocks.presetTerms, NoticeLine(blocks.presetTerms, kPresetTermsMaxBytes), kPresetTermsMaxBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input as a page, and pieces of it joined by markers, so that notices and blocks occur.
  const quarvel::Bytes raw(reinterpret_cast<const char*>(data), size);
  CheckPage(raw);
  FuzzedDataProvider input(data, size);
  quarvel::Bytes page;
  while (input.remaining_bytes() > 0) {
    page += input.ConsumeRandomLengthString(64);
    const auto marker = input.ConsumeIntegralInRange<std::size_t>(0, Markers().size());
    if (marker < Markers().size()) page += Markers()[marker];
  }
  CheckPage(page);
  return 0;
}
