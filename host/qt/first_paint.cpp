/*
 * Keeps a module-wide list of tasks waiting for the first paint, each guarded by a QPointer to its
 * context. Done, or Then after the paint, posts a single zero-delay timer that drains the list.
 */
#include "host/qt/first_paint.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

namespace quarvel::first_paint {
namespace {

bool happened = false;
bool queued = false;
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> tasks;

void RunTasks() {
  // Cleared before the tasks run, so a task that calls Then gets another pass instead of waiting
  // forever.
  queued = false;
  std::vector<std::pair<QPointer<QObject>, std::function<void()>>> due;
  due.swap(tasks);
  for (auto& [context, task] : due)
    if (context) task();
}

void Queue() {
  if (queued || tasks.empty()) return;
  queued = true;
  QTimer::singleShot(0, qApp, RunTasks);
}

}  // namespace

void Done() {
  if (happened) return;
  happened = true;
  Queue();
}

bool Happened() {
  return happened;
}

void Then(QObject* context, std::function<void()> task) {
  tasks.emplace_back(context, std::move(task));
  if (happened) {
    Queue();
    return;
  }
  // Before the first paint, every call arms its own 3-second fallback. Done ignores all calls
  // after the first.
  QTimer::singleShot(3000, qApp, Done);
}

}  // namespace quarvel::first_paint
