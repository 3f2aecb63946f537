#include "online/mini_web.h"

#include "mainwindow/main_window.h"
#include "online/notice.h"
#include "resources/addresses.h"
#include "resources/mini_web_page.h"
#include "search/search.h"

namespace quarvel {

MiniWebWindow::MiniWebWindow(Program& program)
    : ProgramWindow(program, WindowSpec{.id = WindowId::MiniWeb,
                                        .name = "MiniWebWindow",
                                        .rect = {50, 50, 303, 124},
                                        .framed = false,
                                        .backColour = colour::kLightGrey}) {
  HostServices& host = program.host;
  标签_1.onLeftPress = [&program] { program.DestroyWindow(WindowId::MiniWeb); };
  onCloseRequest = 标签_1.onLeftPress;
  标签1.onLeftPress = [this, &host] { host.BeginWindowDrag(*this); };
  // Links that open a new window go to the default browser, whatever the use-IE setting says.
  超文本浏览框_1.onNewWindow = [&program](const Text& address) { OpenPage(program, address, false); };
}

Text ChooseMiniWebFolder(HostServices& host) {
  const Text folder = host.RunDirectory() + "\\ad";
  // A file named "ad" counts as the folder too: the writes into it then fail, and the view
  // shows no page.
  if (host.FileExists(folder) || host.MakeDirectory(folder)) return folder + "\\";
  return host.RunDirectory() + "\\";
}

void MiniWebWindow::OnCreate() {
  Program& p = program;
  HostServices& host = p.host;
  Move({}, {}, 外形框_最外.width(), 外形框_最外.height());
  // The events handled while the page is fetched may close this window (its × shows once a
  // second "特别推荐" has brought it forward); then there is nothing left to do.
  const auto closed = [this] { return program.Window(WindowId::MiniWeb) != this; };
  const Text block = FetchBlock(p, p.miniWebFetch, address::kMiniWebUrl, NoticeStart(), NoticeEnd());
  host.ProcessEvents();
  if (closed()) return;
  p.miniWebFolder = ChooseMiniWebFolder(host);

  // The style sheet's address comes from the network: it is fetched in a worker like the page,
  // so that a server that never answers cannot hold the program for more than the usual wait,
  // and only when it is a web address (otherwise nothing is written into css.css).
  const Text css = ExtractBlock(block, "[css网址开始]"_gbk, "[css网址结束]"_gbk);
  const Bytes sheet = css.empty() ? DefaultMiniWebCss() : FetchBytes(p, css);
  if (closed()) return;
  host.WriteFileBytes(p.miniWebFolder + "css.css", sheet);
  const Text content = ExtractBlock(block, "[子夹1html内容开始]"_gbk, "[子夹1html内容结束]"_gbk);
  host.WriteFileBytes(p.miniWebFolder + "miniweb1.html",
                      content.empty() ? DefaultMiniWebPage() : MiniWebHeadLine() + content);

  超文本浏览框_1.SetText(p.miniWebFolder + "miniweb1.html");
  超文本浏览框_1.Move(-10, -16, 外形框_里层.width() + 100, 外形框_里层.height() + 100);
  PlaceAtLowerRight(host, this);
}

}  // namespace quarvel
