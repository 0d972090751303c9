#pragma once

// The Windows window (obrindel.exe) under wine on a virtual display of the test's own: started,
// read back through the window probe (tests/windows/programs/window-probe.cpp), and driven by real
// pointer and key input through xdotool.

#include "tests/support/ProgramRun.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace obrindel::testing {

// Control ids of the window (win32/ControlTable.h), in the order it creates them.
enum WindowControl : int {
  kDeviceCaption = 101,
  kDeviceIps,
  kFind,
  kPortCaption,
  kPortName,
  kQuery,
  kModeCaption,
  kMode,
  kConfigure,
  kChecksumCaption,
  kChecksumOn,
  kChecksumOff,
  kStatus,
};

struct ShownControl {
  int id = 0;
  std::string kind;  // the window class: Static, ComboBox, Button, ObrindelStatusLine
  std::string text;
  int x = 0, y = 0, w = 0, h = 0;  // in the client area
  bool enabled = false;
  bool tabStop = false;
  int screenX = 0, screenY = 0;  // its centre, where a click lands
  // Drop-downs.
  int count = 0;
  int selected = -1;
  bool open = false;
  int rowHeight = 0;  // of the open list's rows, which the window's font sets
  std::vector<std::string> items;
  // Buttons.
  bool checked = false;
  // The status line.
  int points = 0;
  std::string colour;
  bool centred = false;
};

struct ShownWindow {
  std::string title;
  int width = 0, height = 0, dpi = 0;
  int screenX = 0, screenY = 0;  // the client area's top left corner
  int focus = 0;  // the id of the control with the keyboard focus
  std::vector<ShownControl> controls;  // in the window's order

  const ShownControl& Control(int id) const;
};

// The virtual display that tests/windows/with-display gave the test's session (before its wine
// started, as wine's desktop takes the display once): checked to be there.
class VirtualDisplay {
 public:
  VirtualDisplay();
};

// The scaling the wine session's desktop was started with (tests/windows/run sets it through the
// LogPixels value in wine's registry before any window starts, as wine's desktop takes it once):
// OBRINDEL_LOG_PIXELS, or 96.
int SessionDpi();

class WindowUnderWine {
 public:
  // Starts the window with `environment` ("NAME=value" each) added, and waits until it shows.
  explicit WindowUnderWine(const std::vector<std::string>& environment = {});

  ShownWindow Read() const;
  // Every entry of a drop-down's list (Read() gives the first 64).
  std::vector<std::string> Items(int id) const;
  // Opens a drop-down's list, and says in how many milliseconds the window had it open and drawn.
  double OpenList(int id) const;
  // Gives the client area this size, as dragging the frame would.
  void Resize(int width, int height) const;
  // A real click at the control's centre: the pointer moves there, and the keyboard follows it.
  void Click(int id) const;
  // A real click at a point of the screen (an entry of an open list, say).
  void ClickAt(int x, int y) const;
  // Real key presses, in xdotool's names ("Tab", "ctrl+q", "alt+Down").
  void Keys(const std::string& keys) const;
  void Type(const std::string& text) const;
  // Moves the pointer onto the control's centre, and leaves it resting there.
  void Hover(int id) const;
  // The text of the tooltip that shows, or "" where none does.
  std::string Tip() const;

  bool EndsWithin(std::chrono::milliseconds timeout) const { return program->EndsWithin(timeout); }
  ProgramRun Finish() { return program->Finish(std::chrono::seconds(20)); }

 private:
  std::unique_ptr<RunningProgram> program;
};

// What the virtual display shows in a rectangle of the screen, read from the X server as xwd reads
// it (the open lists of wine's combo boxes read black there).
class ScreenPixels {
 public:
  struct Colour {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Colour&) const = default;
  };
  ScreenPixels(int x, int y, int width, int height);
  int Width() const { return width; }
  int Height() const { return height; }
  // At a point counted from the rectangle's top left corner.
  Colour At(int x, int y) const;

 private:
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};

// Where the window writes its log in the wine prefix (%LOCALAPPDATA%\Obrindel).
std::filesystem::path WindowLogFolder();

}  // namespace obrindel::testing
