#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace obrindel {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class StatusAlignment { kCentre };

// What a status update changes besides the text; an attribute left empty stays as it was.
struct StatusLook {
  std::optional<int> pointSize;
  std::optional<Rgb> colour;
  std::optional<StatusAlignment> alignment;
  friend bool operator==(const StatusLook&, const StatusLook&) = default;
};

// One update of the status line: its new text, in the window's language (UTF-8), and its look.
struct StatusShown {
  std::string text;
  StatusLook look;
  // The device text, as the device field showed it, that the text is about; none when it is about
  // no device in particular.
  std::optional<std::string> about;
  friend bool operator==(const StatusShown&, const StatusShown&) = default;
};

}  // namespace obrindel
