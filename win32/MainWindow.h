#pragma once

// The window on Windows, in plain Win32: the thirteen controls placed by fractions of the client
// area, fonts at the window's dots per inch, the keys, and the hand-off of work from other threads.
// It draws what the rules tell it (WindowView) and tells them what the user did (WindowEvents);
// it holds none of their rules.

#include "engine/Language.h"
#include "win32/ControlTable.h"
#include "win32/HandOff.h"
#include "win32/Win32Handles.h"
#include "win32/WindowView.h"

#include <array>
#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct tagMSG;

namespace obrindel::win32 {

class MainWindow final : public WindowView {
 public:
  // How many pieces of work may wait for the window: a whole burst of devices answering one
  // search, and a few outcomes of requests.
  static constexpr std::size_t kDiscoveryBacklog = 65536;
  static constexpr std::size_t kReplyBacklog = 64;

  MainWindow(InstanceHandle instance, Language language);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  // Where the user's gestures and the timer go; set before the window is shown.
  void Connect(WindowEvents& events);
  void Show(int how);
  WindowHandle Handle() const { return window; }
  // Runs the message loop until the window is closed.
  int Run();

  HandOff& DiscoveryHandOff() { return *discoveryHandOff; }
  HandOff& ReplyHandOff() { return *replyHandOff; }

  // WindowView
  void ReplaceList(Field field, const std::vector<std::string>& entries) override;
  void AppendToList(Field field, const std::vector<std::string>& entries) override;
  bool SelectEntry(Field field, int index) override;
  void SetText(Field field, const std::string& text) override;
  std::string Text(Field field) const override;
  void SetAllEnabled(bool enabled) override;
  void SetChecksumEnabled(bool enabled) override;
  void ShowChecksum(bool on) override;
  void ShowStatus(const StatusUpdate& update) override;
  void StartTimer(unsigned milliseconds) override;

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

  WindowHandle Control(ControlId id) const;
  WindowHandle FieldControl(Field field) const;

  const InstanceHandle instance;
  const Language language;
  WindowHandle window = nullptr;
  std::array<WindowHandle, kControls.size()> controls{};
  // What each field's list holds, for exact look-ups: the combo box's own search ignores case.
  std::array<std::vector<std::wstring>, 3> lists;
  WindowEvents* events = nullptr;
  FontHandle font = nullptr;
  unsigned dpi = 96;
  // Set while the program itself changes a field's text: only the user's edits are told.
  int programChanges = 0;
  WindowHandle focusBeforeLock = nullptr;
  WindowHandle focusWhenLeft = nullptr;
  std::unique_ptr<HandOff> discoveryHandOff;
  std::unique_ptr<HandOff> replyHandOff;
};

}  // namespace obrindel::win32
