/*
 * Each reading or action runs a program of its own: a probe under wine reports on the window or
 * changes it, xdotool sends pointer and key input, and a shell pipeline captures pixels. The
 * constructor returns only once the probe's wait has succeeded, so a test can read or click
 * straight after it. Nothing read is kept: a click or hover by control id reads the window anew to
 * find where the control is now. A command that fails throws, except in Tip.
 */
#include "tests/windows/WindowUnderWine.h"

#include "tests/windows/WindowsPrograms.h"

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>


namespace obrindel::testing {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> WindowProbe(std::vector<std::string> args) {
  std::vector<std::string> command = WindowsProgram("tests/windows/programs/obrindel-window-probe.exe");
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// The message names only the command's last argument, which for a screen capture is the whole
// shell line; the command must not be empty.
ProgramRun MustRun(std::vector<std::string> command) {
  ProgramRun run = RunProgram(command);
  if (run.status != 0) throw std::runtime_error("\"" + command.back() + "\" failed: " + run.err);
  return run;
}

void Xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/xdotool");
  MustRun(args);
  // The X server passes the input on to wine, which passes it on to the window: let both happen.
  std::this_thread::sleep_for(150ms);
}


}  // namespace

// The reference points into this reading's own list and lasts no longer than the reading does.
const ShownControl& ShownWindow::Control(int id) const {
  for (const ShownControl& control : controls) {
    if (control.id == id) return control;
  }
  throw std::out_of_range("the window has no control " + std::to_string(id));
}

// Asking for the pointer's position needs an answer from the X server, so a DISPLAY that names a
// server no longer running is refused too.
VirtualDisplay::VirtualDisplay() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || RunProgram({"/usr/bin/xdotool", "getmouselocation"}).status != 0) {
    throw std::runtime_error("no display: run these tests with tests/windows/run, which gives them one");
  }
}

int SessionDpi() {
  const char* dpi = std::getenv("OBRINDEL_LOG_PIXELS");
  return dpi != nullptr ? std::atoi(dpi) : 96;
}

// env takes NAME=value entries up to the first argument without "=", so they must stand before the
// program; variables already set in the session are passed on as well.
WindowUnderWine::WindowUnderWine(const std::vector<std::string>& environment) {
  std::vector<std::string> command = {"/usr/bin/env"};
  command.insert(command.end(), environment.begin(), environment.end());
  const std::vector<std::string> window = WindowsProgram("win32/obrindel.exe");
  command.insert(command.end(), window.begin(), window.end());
  program = std::make_unique<RunningProgram>(command);
  // Not MustRun: when the wait fails, the window's own output is collected first, to go into the
  // message.
  const ProgramRun waited = RunProgram(WindowProbe({"wait", "30000"}));
  if (waited.status != 0) {
    const ProgramRun run = program->Finish(std::chrono::seconds(1));
    throw std::runtime_error("the window did not show: " + waited.err + "; it wrote: " + run.out + run.err);
  }
}

// The probe writes one JSON object a line, first the window and then its controls. A carriage
// return at a line's end is whitespace to the JSON parser, so it needs no stripping here as it
// does in Items.
ShownWindow WindowUnderWine::Read() const {
  const ProgramRun run = MustRun(WindowProbe({"controls"}));
  std::istringstream lines(run.out);
  std::string line;
  ShownWindow shown;
  if (!std::getline(lines, line)) throw std::runtime_error("the probe said nothing");
  const nlohmann::json top = nlohmann::json::parse(line);
  shown.title = top.at("window");
  shown.width = top.at("width");
  shown.height = top.at("height");
  shown.dpi = top.at("dpi");
  shown.focus = top.at("focus");
  shown.screenX = top.at("x");
  shown.screenY = top.at("y");
  while (std::getline(lines, line)) {
    const nlohmann::json read = nlohmann::json::parse(line);
    ShownControl control;
    control.id = read.at("id");
    control.kind = read.at("class");
    control.text = read.at("text");
    control.x = read.at("x");
    control.y = read.at("y");
    control.w = read.at("w");
    control.h = read.at("h");
    control.enabled = read.at("enabled");
    control.tabStop = read.at("tabStop");
    control.screenX = read.at("screenX");
    control.screenY = read.at("screenY");
    // From here on a field may be missing, and the default is then the one ShownControl has, with
    // -1 for no entry selected. The fields above must be there, or at() throws.
    control.count = read.value("count", 0);
    control.selected = read.value("selected", -1);
    control.open = read.value("open", false);
    control.rowHeight = read.value("rowHeight", 0);
    control.items = read.value("items", std::vector<std::string>{});
    control.checked = read.value("checked", false);
    control.points = read.value("points", 0);
    control.colour = read.value("colour", std::string());
    control.centred = read.value("centred", false);
    shown.controls.push_back(control);
  }
  return shown;
}

std::vector<std::string> WindowUnderWine::Items(int id) const {
  const ProgramRun run = MustRun(WindowProbe({"items", std::to_string(id)}));
  std::vector<std::string> items;
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // the C library's text mode on Windows
    items.push_back(line);
  }
  return items;
}

// stod stops at the line end after the number, and throws if the output does not start with one.
double WindowUnderWine::OpenList(int id) const { return std::stod(MustRun(WindowProbe({"open", std::to_string(id)})).out); }

void WindowUnderWine::Resize(int width, int height) const { MustRun(WindowProbe({"resize", std::to_string(width), std::to_string(height)})); }

void WindowUnderWine::Click(int id) const {
  // Copied, not bound to a reference: the window that Read() returns is gone at the end of this
  // statement.
  const ShownControl control = Read().Control(id);
  Xdotool({"mousemove", std::to_string(control.screenX), std::to_string(control.screenY), "click", "1"});
}

void WindowUnderWine::ClickAt(int x, int y) const { Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}); }

void WindowUnderWine::Keys(const std::string& keys) const {
  std::vector<std::string> args = {"key"};
  std::istringstream names(keys);
  // Split at blanks, so "Tab ctrl+q" becomes two arguments of one xdotool call, and the pause
  // comes once, after the last key.
  for (std::string name; names >> name;) args.push_back(name);
  Xdotool(args);
}

void WindowUnderWine::Type(const std::string& text) const { Xdotool({"type", "--delay", "30", text}); }

void WindowUnderWine::Hover(int id) const {
  const ShownControl control = Read().Control(id);
  Xdotool({"mousemove", std::to_string(control.screenX), std::to_string(control.screenY)});
}

std::string WindowUnderWine::Tip() const {
  // Not MustRun: a nonzero status is read as no tooltip showing, which is an ordinary answer here.
  const ProgramRun run = RunProgram(WindowProbe({"tip"}));
  std::string text = run.status == 0 ? run.out : std::string();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

ScreenPixels::ScreenPixels(int x, int y, int width, int height) : width(width), height(height) {
  // For x 10, y 20, width 300 and height 40 this is "300x40+10+20".
  const std::string crop = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
  const ProgramRun run = MustRun({"/bin/sh", "-c", "xwd -root -silent | convert xwd:- -crop " + crop + " +repage -depth 8 rgb:-"});
  rgb.assign(run.out.begin(), run.out.end());
  // Raw RGB at depth 8 has no header and three bytes a pixel, so 300 by 40 must give 36000. A
  // rectangle that reaches past the screen's edge is cut down by the crop and comes up short here.
  if (rgb.size() != static_cast<std::size_t>(width) * height * 3) {
    throw std::runtime_error("the screen's " + crop + " came as " + std::to_string(rgb.size()) + " bytes");
  }
}

ScreenPixels::Colour ScreenPixels::At(int x, int y) const {
  // Pixels lie row by row: in a width of 300, the point (2, 1) starts at byte (300 + 2) * 3 = 906.
  // x must stay below the width, as a larger one reads from the next row; at() throws only past
  // the end of the data.
  const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
  return {rgb.at(at), rgb.at(at + 1), rgb.at(at + 2)};
}

std::filesystem::path WindowLogFolder() {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr) throw std::runtime_error("WINEPREFIX is not set: run these tests with tests/windows/run");
  for (const auto& user : std::filesystem::directory_iterator(std::filesystem::path(prefix) / "drive_c" / "users")) {
    // Takes the first folder that is not Public, so the prefix should hold a single user. The path
    // is returned without a check that the log folder exists yet.
    if (user.path().filename() != "Public") return user.path() / "AppData" / "Local" / "Obrindel";
  }
  throw std::runtime_error(std::string("no user's folder in the wine prefix ") + prefix);
}

}  // namespace obrindel::testing
