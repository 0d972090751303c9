#pragma once

#include <array>
#include <string_view>

namespace obrindel {

// A port's mode travels as an index into these names, and the mode drop-down lists them in this
// order. UTF-8.
inline constexpr std::array<std::string_view, 3> kModeNames = {"业务接口", "数据通道接口", "视频编码器连接接口"};
inline constexpr int kModeCount = static_cast<int>(kModeNames.size());

inline constexpr bool IsModeIndex(long long mode) { return mode >= 0 && mode < kModeCount; }

}  // namespace obrindel
