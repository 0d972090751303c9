#pragma once

#include "net/DeviceAnnouncement.h"

#include <span>
#include <string>
#include <vector>

namespace obrindel {

// The devices that answered the latest search, as a list shown to the user holds them: in order
// of first answer, each once, at most DeviceList::kCapacity. The list is what answered the
// search: its first answers replace what the list showed before, later ones are appended, and a
// search that ends without an answer empties the list. Answers after the search period still
// count for the search.
class FoundDevices {
 public:
  // How the shown list changes for a batch of answers.
  struct Change {
    bool replace = false;              // `added` replaces the shown list rather than extending it
    std::vector<std::string> added;    // new devices, in order
    std::vector<std::string> refused;  // new devices that did not fit any more
  };

  void StartSearch();
  Change Add(std::span<const std::string> addresses);
  // The search period is over; true when nothing answered, so the shown list is to be emptied.
  bool EndSearch() const;

  const std::deque<std::string>& Addresses() const { return devices.Addresses(); }

 private:
  DeviceList devices;
};

}  // namespace obrindel
