#pragma once

#include "net/PortModes.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>
#include <string_view>

namespace obrindel {

// The mode names as the window shows them, translated into the window's language; a mode goes to
// a device as its number whatever its name. Written out here, as the names of net/PortModes.h,
// so that the translation tools find them.
inline constexpr std::array<const char*, kModeNames.size()> kShownModeNames = {
    //: Port mode 0, one of three the mode field lists: a port that carries the device's own
    //: traffic. Short: the field is narrow.
    QT_TRANSLATE_NOOP("PortMode", "业务接口"),
    //: Port mode 1, one of three the mode field lists: a port that carries a data channel.
    QT_TRANSLATE_NOOP("PortMode", "数据通道接口"),
    //: Port mode 2, one of three the mode field lists: a port that a video encoder is connected
    //: to.
    QT_TRANSLATE_NOOP("PortMode", "视频编码器连接接口"),
};

consteval bool ShownModeNamesAreTheModeNames() {
  for (std::size_t i = 0; i < kModeNames.size(); ++i) {
    if (std::string_view(kShownModeNames[i]) != kModeNames[i]) return false;
  }
  return true;
}
static_assert(ShownModeNamesAreTheModeNames(), "the window's mode names differ from the protocol's");

inline QString ModeName(int index) {
  return QCoreApplication::translate("PortMode", kShownModeNames.at(static_cast<std::size_t>(index)));
}

inline QStringList ModeNames() {
  QStringList names;
  for (int i = 0; i < kModeCount; ++i) names.append(ModeName(i));
  return names;
}

}  // namespace obrindel
