#pragma once

// The window on Windows, in plain Win32: the thirteen controls placed by fractions of the client
// area, fonts at the window's dots per inch, the keys, and the hand-off of work from other threads.
// It draws what the window's rules (window/WindowModel.h) tell it and passes on to them what the
// user did; it holds none of their rules.

#include "engine/Language.h"
#include "net/DeviceAnnouncement.h"
#include "win32/ControlTable.h"
#include "win32/HandOff.h"
#include "win32/Win32Handles.h"
#include "window/WindowView.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct tagMSG;

namespace obrindel {
class WindowModel;
}

namespace obrindel::win32 {

class MainWindow final : public WindowView {
 public:
  // How many pieces of work may wait for the window: a whole burst of devices answering one
  // search, and a few outcomes of requests.
  static constexpr std::size_t kDiscoveryBacklog = DeviceList::kCapacity;
  static constexpr std::size_t kReplyBacklog = 64;

  MainWindow(InstanceHandle instance, Language language);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  // Where the user's gestures, the timer and the window's end go; set before the rules draw.
  void Connect(WindowModel& rules);
  void Show(int how);
  WindowHandle Handle() const { return window; }
  // Runs the message loop until the window is closed.
  int Run();

  HandOff& DiscoveryHandOff() { return *discoveryHandOff; }
  HandOff& ReplyHandOff() { return *replyHandOff; }

  // WindowView: what the rules draw.
  void ReplaceList(Field field, std::span<const std::string> entries) override;
  void AppendToList(Field field, std::span<const std::string> entries) override;
  void SelectEntry(Field field, int index) override;
  void SetText(Field field, const std::string& text) override;
  void SetChecksum(bool on) override;
  void SetControlsEnabled(bool others, bool checksum) override;
  void ShowStatus(const StatusShown& status) override;
  void StartSearchTimer(std::chrono::milliseconds period) override;

  // The window procedure's work, for the window's messages.
  std::intptr_t Dispatch(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

 private:

  void CreateControls();
  void ScaleToDpi(unsigned dpi);
  void Layout(int width, int height);
  void Command(int id, int code);
  // Keys that the window takes before the dialog manager and the controls: true when taken.
  bool TakeKey(const tagMSG& message);
  void StepThroughList(Field field, int step);
  int ShownIndex(Field field) const;
  std::string Text(Field field) const;

  WindowHandle Control(ControlId id) const;
  WindowHandle FieldControl(Field field) const;

  const InstanceHandle instance;
  const Language language;
  WindowHandle window = nullptr;
  std::array<WindowHandle, kControls.size()> controls{};
  // What each field's list holds, for exact look-ups: the combo box's own search ignores case.
  std::array<std::vector<std::wstring>, 3> lists;
  WindowModel* rules = nullptr;
  FontHandle font = nullptr;
  unsigned dpi = 96;
  // Set while the rules draw: what the controls then tell is the window's own doing, not the user's.
  int drawing = 0;
  bool locked = false;  // every control disabled, for a search
  WindowHandle focusBeforeLock = nullptr;
  WindowHandle focusWhenLeft = nullptr;
  std::unique_ptr<HandOff> discoveryHandOff;
  std::unique_ptr<HandOff> replyHandOff;
};

}  // namespace obrindel::win32
