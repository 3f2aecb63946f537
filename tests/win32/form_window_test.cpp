// A form's window on Windows (run under Wine on the e2e desktop): labels and shape boxes are drawn
// by the window they lie in, without windows of their own, and still take presses and give their
// cursor; those that must lie above a window or clip one stay windows.
#include <gtest/gtest.h>
#include <windows.h>

#include <ole2.h>

#include <string>
#include <vector>

#include "core/form.h"
#include "host/win32/gbk936.h"
#include "host/win32/win32_host.h"
#include "host/win32/win32_window.h"

namespace quarvel::win32 {
namespace {

using K = ControlKind;
constexpr Rgb kRed{255, 0, 0}, kYellow{255, 255, 0}, kCyan{0, 255, 255};

struct DrawnForm {
  Form form{{.id = WindowId::Settings,
             .name = "Form",
             .caption = "窗口"_gbk,
             .rect = {200, 200, 300, 120},
             .backColour = colour::kLightGrey}};
  Control edit{form, {.kind = K::EditBox, .name = "edit", .rect = {10, 10, 200, 20}}};
  // Over the edit box, made after it: must lie above it, so a window.
  Control over{form, {.kind = K::Label, .name = "over", .rect = {190, 12, 10, 16}, .text = "<"}};
  Control plain{form,
                {.kind = K::Label,
                 .name = "plain",
                 .rect = {10, 40, 60, 20},
                 .text = "标签"_gbk,
                 .backColour = kRed,
                 .cursor = CursorShape::Hand}};
  // Lies on "plain" and was made later: it is hit there.
  Control top{form, {.kind = K::Label, .name = "top", .rect = {50, 40, 40, 20}, .backColour = kYellow}};
  // A box that clips the label it holds (the label reaches 20 pixels past its right edge).
  Control box{form,
              {.kind = K::ShapeBox, .name = "box", .rect = {100, 40, 50, 30}, .backColour = colour::kWhite}};
  Control inBox{
      form,
      {.kind = K::Label, .name = "inBox", .parent = &box, .rect = {10, 5, 60, 20}, .backColour = kCyan}};
  // A box that holds a window: a window itself.
  Control holder{form, {.kind = K::ShapeBox, .name = "holder", .rect = {160, 40, 100, 40}}};
  Control button{
      form, {.kind = K::Button, .name = "button", .parent = &holder, .rect = {5, 5, 60, 24}, .text = "OK"}};
  Control hidden{form, {.kind = K::Label, .name = "hidden", .rect = {10, 80, 60, 20}, .visible = false}};
};

class FormWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { OleInitialize(nullptr); }
  static void TearDownTestSuite() { OleUninitialize(); }
  void SetUp() override {
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    if (!probe) GTEST_SKIP() << "no display to make windows on";
    DestroyWindow(probe);
    host.AttachWindow(f.form);
    window = host.WindowOf(f.form);
    ASSERT_NE(window, nullptr);
    f.form.SetVisible(true);
    ASSERT_TRUE(ControlsMade());
  }
  void TearDown() override {
    if (window) host.DetachWindow(f.form);
    host.ProcessEvents();
  }
  // A window made before the host's first paint gets its controls' windows just after it.
  bool ControlsMade() {
    for (int i = 0; i < 250 && !window->controlsMade(); ++i) {
      host.ProcessEvents();
      Sleep(20);
    }
    host.ProcessEvents();
    return window->controlsMade();
  }
  // What a press at a point of the form's client area reaches.
  std::vector<std::string> Press(int x, int y, UINT message = WM_LBUTTONDOWN) {
    pressed.clear();
    POINT at{x, y};
    ClientToScreen(window->hwnd(), &at);
    HWND under = WindowFromPoint(at);
    ScreenToClient(under, &at);
    SendMessageW(under, message, message == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON, MAKELPARAM(at.x, at.y));
    SendMessageW(under, message == WM_RBUTTONDOWN ? WM_RBUTTONUP : WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    host.ProcessEvents();
    return pressed;
  }
  COLORREF Pixel(int x, int y) {
    RedrawWindow(window->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    HDC dc = GetDC(window->hwnd());
    const COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(window->hwnd(), dc);
    return c;
  }
  void Watch(Control& c) {
    c.onLeftPress = [this, &c] { pressed.push_back(std::string("left ") + c.name()); };
    c.onRightPress = [this, &c] { pressed.push_back(std::string("right ") + c.name()); };
  }

  Win32Host host;
  DrawnForm f;
  FormWindow* window = nullptr;
  std::vector<std::string> pressed;
};

TEST_F(FormWindowTest, LabelsAndBoxesAreDrawnByTheirWindowUnlessTheyMustLieAboveOrHoldOne) {
  const struct {
    Control* control;
    bool window;
  } cases[] = {{&f.edit, true},   {&f.over, true},   {&f.plain, false}, {&f.top, false},   {&f.box, false},
               {&f.inBox, false}, {&f.holder, true}, {&f.button, true}, {&f.hidden, false}};
  for (const auto& c : cases)
    EXPECT_EQ(window->HandleOf(*c.control) != nullptr, c.window) << c.control->name();
  EXPECT_EQ(GetParent(window->HandleOf(f.button)), window->HandleOf(f.holder));

  // Drawn in their colours, in their order, the box's label cut off at the box's edge.
  EXPECT_EQ(Pixel(40, 41), RGB(255, 0, 0));  // beside its text
  EXPECT_EQ(Pixel(60, 50), RGB(255, 255, 0));
  EXPECT_EQ(Pixel(115, 50), RGB(0, 255, 255));
  EXPECT_EQ(Pixel(105, 50), RGB(255, 255, 255));
  EXPECT_EQ(Pixel(155, 50), RGB(236, 236, 236));  // past the box: the form's own colour
  EXPECT_EQ(Pixel(20, 90), RGB(236, 236, 236));   // the hidden label

  // Changes show: a new colour, a move, a box hidden with what it holds.
  f.plain.SetBackColour(colour::kBlue);
  EXPECT_EQ(Pixel(40, 41), RGB(0, 0, 255));
  f.top.Move(200, 90);
  EXPECT_EQ(Pixel(60, 50), RGB(0, 0, 255));
  EXPECT_EQ(Pixel(210, 95), RGB(255, 255, 0));
  f.box.SetVisible(false);
  EXPECT_EQ(Pixel(115, 50), RGB(236, 236, 236));
}

TEST_F(FormWindowTest, PressesAndCursorsReachTheDrawnControlOnTop) {
  for (Control* c : {&f.plain, &f.top, &f.box, &f.inBox, &f.holder, &f.hidden, &f.over}) Watch(*c);
  const struct {
    int x, y;
    UINT message;
    std::vector<std::string> reaches;
  } cases[] = {
      {20, 50, WM_LBUTTONDOWN, {"left plain"}},
      {20, 50, WM_RBUTTONDOWN, {"right plain"}},
      {60, 50, WM_LBUTTONDOWN, {"left top"}},
      {115, 50, WM_LBUTTONDOWN, {"left inBox"}},
      {105, 65, WM_LBUTTONDOWN, {"left box"}},
      {155, 50, WM_LBUTTONDOWN, {}},               // the label's clipped part: the form itself
      {20, 90, WM_LBUTTONDOWN, {}},                // the hidden label
      {250, 75, WM_LBUTTONDOWN, {"left holder"}},  // the box that is a window
      {195, 20, WM_LBUTTONDOWN, {"left over"}},    // above the edit box
  };
  for (const auto& c : cases) EXPECT_EQ(Press(c.x, c.y, c.message), c.reaches) << c.x << "," << c.y;

  // A second quick press is a press again, and a disabled label takes presses without acting.
  EXPECT_EQ(Press(20, 50, WM_LBUTTONDBLCLK), std::vector<std::string>{"left plain"});
  f.plain.SetEnabled(false);
  EXPECT_EQ(Press(20, 50), std::vector<std::string>{});

  // The hand over the label that asks for it, the arrow elsewhere on the form.
  const auto cursorAt = [&](int x, int y) {
    POINT at{x, y};
    ClientToScreen(window->hwnd(), &at);
    SetCursorPos(at.x, at.y);
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    SendMessageW(window->hwnd(), WM_SETCURSOR, reinterpret_cast<WPARAM>(window->hwnd()),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
  };
  EXPECT_EQ(cursorAt(20, 50), LoadCursorW(nullptr, IDC_HAND));
  EXPECT_EQ(cursorAt(60, 50), LoadCursorW(nullptr, IDC_ARROW));
}

// A picture button lightens while the mouse is over it and darkens while it is held.
TEST_F(FormWindowTest, APictureButtonLightensUnderTheMouse) {
  Control picture(f.form, {.kind = K::PictureButton,
                           .name = "picture",
                           .rect = {270, 90, 20, 17},
                           .backColour = colour::kGreen,
                           .picture = Picture::Close});
  host.DetachWindow(f.form);
  host.ProcessEvents();
  host.AttachWindow(f.form);
  window = host.WindowOf(f.form);
  ASSERT_NE(window, nullptr);
  host.ProcessEvents();
  HWND button = window->HandleOf(picture);
  ASSERT_NE(button, nullptr);
  const auto corner = [&] {
    RedrawWindow(button, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(button);
    const COLORREF c = GetPixel(dc, 0, 0);
    ReleaseDC(button, dc);
    return c;
  };
  EXPECT_EQ(corner(), RGB(0, 128, 0));
  SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(1, 1));
  EXPECT_EQ(corner(), RGB(48, 151, 48));  // a fifth of the way to white
  SendMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
  EXPECT_EQ(corner(), RGB(0, 103, 0));
  SendMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
  SendMessageW(button, WM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(corner(), RGB(0, 128, 0));
}

// The window that shows at the program's start paints before its controls' windows are made.
struct StartForm {
  Form form{{.id = WindowId::Main, .name = "Form", .caption = "窗口"_gbk, .rect = {300, 300, 260, 110}}};
  Control search{form, {.kind = K::EditBox, .name = "search", .rect = {10, 10, 150, 22}}};
  Control filled{form,
                 {.kind = K::EditBox, .name = "filled", .rect = {10, 40, 150, 22}, .text = "检索词"_gbk}};
  Control over{
      form,
      {.kind = K::Label, .name = "over", .rect = {140, 12, 18, 18}, .text = "<", .backColour = kYellow}};
  Control button{form,
                 {.kind = K::Button, .name = "button", .rect = {170, 10, 80, 24}, .text = "一起搜"_gbk}};
  Control tick{form, {.kind = K::CheckBox, .name = "tick", .rect = {170, 40, 80, 20}, .text = "置顶"_gbk}};
  Control picture{form,
                  {.kind = K::PictureButton,
                   .name = "picture",
                   .rect = {230, 80, 20, 17},
                   .backColour = colour::kGreen,
                   .picture = Picture::Close}};
  Control list{form, {.kind = K::ListBox, .name = "list", .rect = {10, 70, 150, 30}}};
};

// What the window shows, read back from its surface.
std::vector<COLORREF> Surface(HWND hwnd) {
  RECT r;
  GetClientRect(hwnd, &r);
  std::vector<COLORREF> pixels;
  HDC dc = GetDC(hwnd);
  for (int y = 0; y < r.bottom; ++y)
    for (int x = 0; x < r.right; ++x) pixels.push_back(GetPixel(dc, x, y));
  ReleaseDC(hwnd, dc);
  return pixels;
}

TEST(FormWindowAtStart, DrawsItsControlsUntilTheirWindowsComeAndKeepsTheFocusAndKeysForThem) {
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) GTEST_SKIP() << "no display to make windows on";
  DestroyWindow(probe);
  Win32Host host;
  StartForm f;
  f.tick.SetTicked(true);
  host.AttachWindow(f.form);
  FormWindow* window = host.WindowOf(f.form);
  ASSERT_NE(window, nullptr);
  host.SetFocus(f.search);
  f.form.SetVisible(true);  // drawn at once

  // Drawn whole by the window alone: no child window yet.
  EXPECT_FALSE(window->controlsMade());
  EXPECT_EQ(FindWindowExW(window->hwnd(), nullptr, nullptr, nullptr), nullptr);
  const std::vector<COLORREF> drawn = Surface(window->hwnd());
  // A key typed now waits for the box that asked for the focus.
  INPUT key[2]{};
  key[0].type = key[1].type = INPUT_KEYBOARD;
  key[0].ki.wVk = key[1].ki.wVk = 'Q';
  key[1].ki.dwFlags = KEYEVENTF_KEYUP;
  ASSERT_EQ(SendInput(2, key, sizeof key[0]), 2u);

  for (int i = 0; i < 250 && !window->controlsMade(); ++i) {
    host.ProcessEvents();
    Sleep(20);
  }
  ASSERT_TRUE(window->controlsMade());
  for (Control* c : {&f.search, &f.filled, &f.over, &f.button, &f.tick, &f.picture, &f.list})
    EXPECT_NE(window->HandleOf(*c), nullptr) << c->name();
  EXPECT_EQ(GetFocus(), window->HandleOf(f.search));
  for (int i = 0; i < 50 && f.search.text().empty(); ++i) {
    host.ProcessEvents();
    Sleep(20);
  }
  EXPECT_EQ(f.search.text(), "q");
  EXPECT_EQ(f.filled.text(), "检索词"_gbk);
  EXPECT_EQ(SendMessageW(window->HandleOf(f.tick), BM_GETCHECK, 0, 0), BST_CHECKED);

  // The controls' windows look as their stand-ins did (the typed key and the caret taken away).
  SendMessageW(window->HandleOf(f.search), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L""));
  SetFocus(window->hwnd());
  RedrawWindow(window->hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  const std::vector<COLORREF> made = Surface(window->hwnd());
  ASSERT_EQ(made.size(), drawn.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < made.size(); ++i) differ += made[i] != drawn[i];
  EXPECT_LT(differ, made.size() / 100) << differ << " of " << made.size() << " pixels differ";
}

// OLE starts only when something needs it: the drop target is registered once the window has
// been drawn, and drops then reach the window.
TEST_F(FormWindowTest, TheDropTargetIsRegisteredAfterTheWindowIsDrawn) {
  Control drop(f.form, {.kind = K::DropObject, .name = "drop"});
  host.RegisterDropTarget(f.form, drop);
  // OLE keeps a window's drop target in this property.
  EXPECT_EQ(GetPropW(window->hwnd(), L"OleDropTargetInterface"), nullptr);
  for (int i = 0; i < 100 && !GetPropW(window->hwnd(), L"OleDropTargetInterface"); ++i) {
    host.ProcessEvents();
    Sleep(20);
  }
  EXPECT_NE(GetPropW(window->hwnd(), L"OleDropTargetInterface"), nullptr);
  EXPECT_EQ(window->dropTarget(), &drop);
}

}  // namespace
}  // namespace quarvel::win32
