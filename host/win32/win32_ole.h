#pragma once
// OLE and COM on the user-interface thread, started when first needed (a drop target, shortcut
// files, the web control, the file dialog) and not with the program: their libraries are loaded
// at their first call, which under Wine keeps some 30 ms out of the time to the first paint.

namespace quarvel::win32 {

// Starts OLE on this thread once; true when it is there (also when the caller started it).
bool UseOle();
// Ends what UseOle started, at the program's end.
void EndOle();

}  // namespace quarvel::win32
