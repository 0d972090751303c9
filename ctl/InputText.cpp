#include "ctl/InputText.h"

#include "engine/DeviceRequest.h"
#include "net/DeviceAddress.h"
#include "net/EscapedText.h"
#include "net/PortModes.h"
#include "net/Utf8.h"

#include <array>
#include <cstdint>
#include <limits>

namespace obrindel::ctl {
namespace {

constexpr std::array<std::string_view, kModeCount> kModeAliases = {"service", "data-channel", "video-encoder"};
// The window's names for the checksum setting, as the modes' names are its own too: the Chinese
// window's, and the English window's.
constexpr std::string_view kChecksumOnName = "开启";
constexpr std::string_view kChecksumOffName = "关闭";
constexpr std::string_view kChecksumOnWord = "On";
constexpr std::string_view kChecksumOffWord = "Off";

}  // namespace

std::optional<int> ReadMode(std::string_view text) {
  for (int i = 0; i < kModeCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    // Whole spellings only: "1" is mode 1, while "01", " 1" and "Service" match nothing.
    if (text == std::to_string(i) || text == kModeNames[index] || text == kModeAliases[index]) return i;
  }
  return std::nullopt;
}

// Throws std::out_of_range for an index that is no mode; a negative one becomes a huge number in
// the cast and throws too.
std::string_view ModeAlias(int index) { return kModeAliases.at(static_cast<std::size_t>(index)); }

std::string ModeChoices() {
  std::string choices;
  for (int i = 0; i < kModeCount; ++i) {
    const auto index = static_cast<std::size_t>(i);
    if (i > 0) choices += ", ";
    choices += std::to_string(i) + " (" + std::string(kModeNames[index]) + ", " + std::string(kModeAliases[index]) + ")";
  }
  return choices;
}

std::optional<bool> ReadChecksum(std::string_view text) {
  if (text == "on" || text == kChecksumOnName || text == kChecksumOnWord || text == "true") return true;
  if (text == "off" || text == kChecksumOffName || text == kChecksumOffWord || text == "false") return false;
  return std::nullopt;
}

std::string ChecksumChoices() {
  return "on (" + std::string(kChecksumOnName) + ", " + std::string(kChecksumOnWord) + ") or off (" + std::string(kChecksumOffName) +
         ", " + std::string(kChecksumOffWord) + ")";
}

DeviceText ReadListedDevice(std::string_view text) {
  if (!IsUtf8(text)) return {DeviceText::Kind::kRefused, 0, Quoted(text) + " is not UTF-8 text", std::string(text)};
  DeviceText device = ReadDeviceText(text);
  // Only the reader's own problem is escaped here. The one for text that is not UTF-8 went through
  // Quoted(), which has escaped it already.
  if (device.kind == DeviceText::Kind::kRefused) device.problem = EscapeControls(device.problem);
  return device;
}

}  // namespace obrindel::ctl
