#pragma once

#include "engine/Reporter.h"
#include "win32/WindowView.h"

namespace obrindel::win32 {

// Stands for the window's rules until they are linked in: what the user does is only reported,
// and the window stays as it was built.
class UnwiredEvents final : public WindowEvents {
 public:
  explicit UnwiredEvents(Reporter& reports) : reports(reports) {}

  void Pressed(Button button) override {
    const char* name = button == Button::kFind ? "find" : button == Button::kQuery ? "query" : "configure";
    reports.Report(name, std::string(name) + ": not linked to the window's rules yet");
  }
  void Picked(Field, int) override {}
  void Edited(Field) override {}
  void ChecksumPicked(bool) override {}
  void TimerFired() override {}
  void Found(const std::vector<std::string>&) override {}
  void Finished(const RequestOutcome&) override {}

 private:
  Reporter& reports;
};

}  // namespace obrindel::win32
