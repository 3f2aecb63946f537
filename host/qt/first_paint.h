#pragma once
// The moment the program's first window is on the screen and drawn. What that window does not
// need waits for it, so that it comes up as soon as a bare window would: the web engine, the tray
// icons (on a desktop whose tray speaks D-Bus, showing one connects to the session bus), and what
// the program puts off itself (QtHost::AfterFirstPaint).
#include <QObject>
#include <functional>

namespace quarvel::first_paint {

// The first window has been drawn on the screen: the tasks waiting for it run once the event
// that drew it is over.
void Done();
bool Happened();
// Runs the task after the first paint (soon, when that has happened already), unless the context
// is gone by then. A program whose window never reaches the screen runs it 3 s after asking.
void Then(QObject* context, std::function<void()> task);

}  // namespace quarvel::first_paint
