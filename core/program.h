#pragma once
// The program: its program-wide state, its windows, start and quit.
#include <array>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "core/form.h"
#include "host/host_services.h"

namespace quarvel {

class MainWindow;
class FetchPair;

class Program {
 public:
  explicit Program(HostServices& host);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // The program entry: loads MainWindow (whose creation handler runs the start-up sequence)
  // and runs the event loop until the program is ended. Returns the exit code.
  int Run();
  // "退出": closes the settings window as its close box would, writes MainWindow's switches
  // back, closes the shop box and ends the program.
  void Quit();
  // True once Quit has ended the program: a message box that the end closed was not answered.
  bool ending() const { return ending_; }

  // Creates and shows the window, running its creation handler; a window that exists already
  // is only restored when minimised, or else activated. nullptr for a window this build lacks.
  Form* LoadWindow(WindowId id);
  // Runs the window's handler for its coming destruction, then removes it.
  void DestroyWindow(WindowId id);
  bool IsWindowLoaded(WindowId id) const;
  // The window when it is loaded, else nullptr.
  Form* Window(WindowId id) const;
  MainWindow& mainWindow() const;

  // Waits for a worker at most timeoutMs while the window events go on being handled, and no
  // longer once the program is ending. A window destroyed meanwhile is freed only once no
  // handler of the program waits any more, so the handler that waits, and those below it, may
  // still look at theirs (and see it is gone).
  void WaitForWorker(const ThreadHandle& worker, int timeoutMs);

  HostServices& host;

  // Program-wide variables.
  Text configPath;                         // full path of config.ini
  bool useIE = false;                      // open pages with Internet Explorer
  Text currentSlot;                        // "1", "2" or "3": the slot whose arrow was pressed last
  std::vector<Text> searchHistory;         // terms recorded since start
  std::unordered_set<Text> historyListed;  // the distinct terms that 显示列表框 shows
  int tipStage = 0;                        // the next start-up balloon tip
  int shopBoxTrans = 0;                    // the shop box's transparency percentage
  Text shopBoxPosition;                    // its position preset word
  Text shopBoxIniPath;                     // PelloretBox.ini
  Text shopBoxPagePath;                    // tb_temp.htm

  // The online notice and the mini web pop-up (online/): the last notice's advertisement text
  // and link and its preset terms, the hand-over pair of each page's fetch, the pop-up's folder.
  Text adText, adLink, presetTerms;
  std::shared_ptr<FetchPair> noticeFetch, miniWebFetch;
  Text miniWebFolder;
  bool noticeCycleRunning = false;
  Text feedbackRecipient;        // the feedback mail's recipient, set when FeedbackWindow opens
  Text feedbackTitle;            // FeedbackWindow's title and the title of its messages
  Text feedbackSubject;          // the feedback mail's subject
  std::optional<Hotkey> hotkey;  // the global key the program holds now, if any

 private:
  // Destroyed windows waiting to be freed, and how many handlers are inside a wait or a
  // creation handler (a creation handler may wait). Shared with the tasks that free them.
  struct Retired {
    int busy = 0;
    std::vector<std::unique_ptr<Form>> windows;
  };
  void FreeRetiredLater();

  bool ending_ = false;  // Quit has run

  std::array<std::unique_ptr<Form>, 6> windows_;
  std::shared_ptr<Retired> retired_ = std::make_shared<Retired>();
};

// Every window of the program derives from this: a form plus its creation and destruction
// handlers.
class ProgramWindow : public Form {
 public:
  ProgramWindow(Program& program, WindowSpec spec) : Form(std::move(spec)), program(program) {}
  virtual void OnCreate() {}
  virtual void OnDestroy() {}
  Program& program;

 protected:
  // Short names for the control declarations of the windows.
  using CS = ControlSpec;
  using K = ControlKind;
  using C = CursorShape;
};

}  // namespace quarvel
