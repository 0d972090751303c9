#pragma once

// The seam between the Win32 window and the rules it follows: the rules change what the window
// shows only through WindowView, and hear what the user did and what the engine heard only through
// WindowEvents. Neither names a Win32 type.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace obrindel {
struct FoundDevice;
struct RequestOutcome;
}  // namespace obrindel

namespace obrindel::win32 {

enum class Field { kDevice, kPort, kMode };
enum class Button { kFind, kQuery, kConfigure };
enum class StatusAlignment { kLeft, kCentre };

// A status line update: the text, and whichever of size, colour and alignment it changes.
struct StatusUpdate {
  std::string text;  // UTF-8
  std::optional<int> points;
  std::optional<std::uint32_t> rgb;  // 0xRRGGBB
  std::optional<StatusAlignment> alignment;
};

class WindowView {
 public:
  virtual ~WindowView() = default;

  // The field's list; its text, caret and selection stay as the user left them.
  virtual void ReplaceList(Field field, const std::vector<std::string>& entries) = 0;
  virtual void AppendToList(Field field, const std::vector<std::string>& entries) = 0;
  // Shows entry `index` of the list; false when there is none.
  virtual bool SelectEntry(Field field, int index) = 0;
  virtual void SetText(Field field, const std::string& text) = 0;
  virtual std::string Text(Field field) const = 0;
  // Every control at once (the search lock), or the checksum pair alone.
  virtual void SetAllEnabled(bool enabled) = 0;
  virtual void SetChecksumEnabled(bool enabled) = 0;
  virtual void ShowChecksum(bool on) = 0;
  virtual void ShowStatus(const StatusUpdate& update) = 0;
  // Calls WindowEvents::TimerFired once after `milliseconds`, on the window's thread; a second
  // call starts it afresh.
  virtual void StartTimer(unsigned milliseconds) = 0;
};

class WindowEvents {
 public:
  virtual ~WindowEvents() = default;

  virtual void Pressed(Button button) = 0;
  // The user chose entry `index` from the field's list.
  virtual void Picked(Field field, int index) = 0;
  // The user changed the field's text by typing, pasting or deleting.
  virtual void Edited(Field field) = 0;
  virtual void ChecksumPicked(bool on) = 0;
  virtual void TimerFired() = 0;
  // What the engine heard, on the window's thread.
  virtual void Found(const std::vector<std::string>& addresses) = 0;
  virtual void Finished(const RequestOutcome& outcome) = 0;
};

}  // namespace obrindel::win32
