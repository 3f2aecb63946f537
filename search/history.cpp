#include "search/history.h"

#include "mainwindow/main_window.h"

namespace quarvel {

void RecordSearchTerm(MainWindow& w, const Text& term) {
  w.program.searchHistory.push_back(term);
  // The list already shows every earlier term once, in first-recorded order: rebuilding it
  // would only add this term at the end when it is new, so that is all that is done, at a cost
  // that does not grow with the history.
  w.显示列表框.SyncSelection(-1);  // nothing is selected afterwards, as after a rebuild
  if (w.program.historyListed.insert(term).second) w.显示列表框.AddItem(term);
}

void RefreshHistoryList(MainWindow& w) {
  w.显示列表框.ClearItems();
  w.program.historyListed.clear();
  for (const Text& term : w.program.searchHistory)
    if (w.program.historyListed.insert(term).second) w.显示列表框.AddItem(term);
}

void StripHotSearchPrefix(MainWindow& w) {
  const Text& text = w.编辑框1.text();
  if (TextLeft(text, TextLength(HotSearchPrefix())) != HotSearchPrefix()) return;
  w.编辑框1.SetText(ReplaceText(text, HotSearchPrefix(), ""));
}

void PickHistoryTerm(MainWindow& w) {
  const int index = w.显示列表框.selection();
  if (index < 0) return;
  w.编辑框1.SetText(w.显示列表框.items()[static_cast<std::size_t>(index)]);
}

void ClearSearchHistory(MainWindow& w) {
  w.显示列表框.ClearItems();
  w.program.searchHistory.clear();
  w.program.historyListed.clear();
}

}  // namespace quarvel
