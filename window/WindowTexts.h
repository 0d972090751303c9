#pragma once

#include "engine/Language.h"
#include "window/Translation.h"

#include <string_view>

namespace obrindel {

// The window's own words beside the status texts and the mode names: its title and the captions
// of its controls, in reading order. Written in Chinese; WindowTextIn() gives each in another
// language.
inline constexpr char kWindowContext[] = "Obrindel";

//: The window's title: what the tool is for, setting the hardware checksum of devices' ports.
inline constexpr const char* kWindowTitle = OBRINDEL_TRANSLATABLE("Obrindel", "设备硬件校验配置");
//: Caption of the field that holds the address (or host name) of the device to work on, and
//: lists the devices a search found; screen readers name the field by it.
inline constexpr const char* kDeviceCaption = OBRINDEL_TRANSLATABLE("Obrindel", "设备ip列表");
//: Button: searches the attached networks for devices.
inline constexpr const char* kFindButton = OBRINDEL_TRANSLATABLE("Obrindel", "查找");
//: Caption of the field that holds the name of one of the device's network ports (eth0, ...).
inline constexpr const char* kPortCaption = OBRINDEL_TRANSLATABLE("Obrindel", "网口名称");
//: Caption of the field that holds the port's mode, one of three (see the PortMode texts).
inline constexpr const char* kModeCaption = OBRINDEL_TRANSLATABLE("Obrindel", "网口模式");
//: Caption of the pair of choices that turn the port's hardware checksum on or off; screen
//: readers describe both choices by it.
inline constexpr const char* kChecksumCaption = OBRINDEL_TRANSLATABLE("Obrindel", "硬件校验");
//: The choice that turns the port's hardware checksum on.
inline constexpr const char* kChecksumOn = OBRINDEL_TRANSLATABLE("Obrindel", "开启");
//: The choice that turns the port's hardware checksum off.
inline constexpr const char* kChecksumOff = OBRINDEL_TRANSLATABLE("Obrindel", "关闭");
//: Button: asks the device in the device field for its ports, with each port's mode and checksum.
inline constexpr const char* kQueryButton = OBRINDEL_TRANSLATABLE("Obrindel", "查询");
//: Button: sends the port's mode and checksum setting, as the window shows them, to the device.
inline constexpr const char* kConfigureButton = OBRINDEL_TRANSLATABLE("Obrindel", "配置");

// Every text above, in reading order.
inline constexpr const char* kWindowTexts[] = {kWindowTitle,     kDeviceCaption, kFindButton,  kPortCaption,
                                               kModeCaption,     kChecksumCaption, kChecksumOn, kChecksumOff,
                                               kQueryButton,     kConfigureButton};

// `text`, one of the texts above, in `language`.
inline std::string_view WindowTextIn(Language language, const char* text) {
  return Translated(language, kWindowContext, text);
}

}  // namespace obrindel
