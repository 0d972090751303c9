#pragma once

#include "window/StatusShown.h"

#include <chrono>
#include <span>
#include <string>

namespace obrindel {

// The window's three editable drop-down fields.
enum class Field { kDevice, kPort, kMode };

// What a window draws for the window's rules (window/WindowModel.h), over its own toolkit's
// controls. Texts are UTF-8. Each call changes only what it names; none of them tells the rules
// back about the change it makes.
class WindowView {
 public:
  virtual ~WindowView() = default;

  // Replaces the list of `field`; the field's text stays as it is.
  virtual void ReplaceList(Field field, std::span<const std::string> entries) = 0;
  // Adds `entries` at the end of the list of `field`.
  virtual void AppendToList(Field field, std::span<const std::string> entries) = 0;
  // Shows entry `index` of the list of `field`, which has one.
  virtual void SelectEntry(Field field, int index) = 0;
  // Shows `text` in `field`, whether or not its list has it.
  virtual void SetText(Field field, const std::string& text) = 0;
  // Shows the checksum choice on or off.
  virtual void SetChecksum(bool on) = 0;
  // Every control of the window but the two checksum choices takes input or not as `others`
  // says, and those two as `checksum` says.
  virtual void SetControlsEnabled(bool others, bool checksum) = 0;
  virtual void ShowStatus(const StatusShown& status) = 0;
  // Once `period` is over, the window calls WindowModel::SearchPeriodEnded().
  virtual void StartSearchTimer(std::chrono::milliseconds period) = 0;
};

}  // namespace obrindel
