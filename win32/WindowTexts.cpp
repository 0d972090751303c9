#include "win32/WindowTexts.h"

#include "net/windows/WideText.h"

#include <array>
#include <utility>

namespace obrindel::win32 {
namespace {

struct Translated {
  WindowText text;
  const char* chinese;
  const char* english;
};

// The same words as the Linux window's translations (app/obrindel_en.ts), which a test compares
// with these.
constexpr std::array<Translated, 13> kTexts = {{
    {WindowText::kTitle, "设备硬件校验配置", "Device Hardware Checksum Configuration"},
    {WindowText::kDeviceCaption, "设备ip列表", "Device"},
    {WindowText::kFind, "查找", "Find"},
    {WindowText::kPortCaption, "网口名称", "Port"},
    {WindowText::kQuery, "查询", "Query"},
    {WindowText::kModeCaption, "网口模式", "Mode"},
    {WindowText::kConfigure, "配置", "Configure"},
    {WindowText::kChecksumCaption, "硬件校验", "Checksum"},
    {WindowText::kChecksumOn, "开启", "On"},
    {WindowText::kChecksumOff, "关闭", "Off"},
    {WindowText::kMode0, "业务接口", "Service"},
    {WindowText::kMode1, "数据通道接口", "Data channel"},
    {WindowText::kMode2, "视频编码器连接接口", "Video encoder"},
}};

}  // namespace

std::wstring TextOf(WindowText text, Language language) {
  for (const Translated& entry : kTexts) {
    if (entry.text == text) return Wide(language == Language::kChinese ? entry.chinese : entry.english);
  }
  return {};
}

}  // namespace obrindel::win32
