#pragma once

#include "engine/Language.h"
#include "net/PortModes.h"
#include "window/Translation.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace obrindel {

inline constexpr char kModeContext[] = "PortMode";

// The mode names as the window shows them; a mode goes to a device as its number whatever its
// name. Written out here, as the names of net/PortModes.h, so that the translation tools find them.
inline constexpr std::array<const char*, kModeNames.size()> kShownModeNames = {
    //: Port mode 0, one of three the mode field lists: a port that carries the device's own
    //: traffic. Short: the field is narrow.
    OBRINDEL_TRANSLATABLE("PortMode", "业务接口"),
    //: Port mode 1, one of three the mode field lists: a port that carries a data channel.
    OBRINDEL_TRANSLATABLE("PortMode", "数据通道接口"),
    //: Port mode 2, one of three the mode field lists: a port that a video encoder is connected
    //: to.
    OBRINDEL_TRANSLATABLE("PortMode", "视频编码器连接接口"),
};

consteval bool ShownModeNamesAreTheModeNames() {
  for (std::size_t i = 0; i < kModeNames.size(); ++i) {
    if (std::string_view(kShownModeNames[i]) != kModeNames[i]) return false;
  }
  return true;
}
static_assert(ShownModeNamesAreTheModeNames(), "the window's mode names differ from the protocol's");

// The mode names in `language`, by index.
inline std::vector<std::string> ModeNamesIn(Language language) {
  std::vector<std::string> names;
  for (const char* name : kShownModeNames) names.emplace_back(Translated(language, kModeContext, name));
  return names;
}

}  // namespace obrindel
