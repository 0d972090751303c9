#pragma once

#include "engine/Language.h"
#include "window/StatusShown.h"
#include "window/Translation.h"

#include <string>
#include <string_view>

namespace obrindel {

// The status line's texts, each with the look it is shown in. `text` is written in the window's
// own language, Chinese; TextIn() gives it in another.
struct StatusText {
  const char* text;
  StatusLook look;
};

inline constexpr char kStatusContext[] = "StatusLine";

inline constexpr StatusLook kNoticeLook{24, Rgb{0x00, 0x00, 0x00}, StatusAlignment::kCentre};
inline constexpr StatusLook kWarningLook{24, Rgb{0xff, 0x00, 0x00}, StatusAlignment::kCentre};
inline constexpr StatusLook kDoneLook{24, Rgb{0x00, 0x80, 0x80}, StatusAlignment::kCentre};

// Each status text shows in large letters on one line of a small window: the shorter the better.
//: Status line, large, for the second a search for devices takes.
inline constexpr StatusText kSearching{OBRINDEL_TRANSLATABLE("StatusLine", "正在查找设备！"), kNoticeLook};
//: Status line, large, once a search for devices is over.
inline constexpr StatusText kSearchDone{OBRINDEL_TRANSLATABLE("StatusLine", "查找完成！"), kNoticeLook};
//: Status line, large and red: Query (查询) or Configure (配置) was pressed with the device field
//: empty.
inline constexpr StatusText kChooseDevice{OBRINDEL_TRANSLATABLE("StatusLine", "请选择设备ip！"), kWarningLook};
//: Status line, large: a device answered Query (查询) with its ports, which the window now lists.
inline constexpr StatusText kQueryDone{OBRINDEL_TRANSLATABLE("StatusLine", "查询完成"), kDoneLook};
//: Status line, large and red: Configure (配置) was pressed with the port field empty.
inline constexpr StatusText kChoosePort{OBRINDEL_TRANSLATABLE("StatusLine", "请选择网口！"), kWarningLook};
// A device text that names no one device: a number in another form than dotted decimal, a stray
// character, a multicast or broadcast address.
//: Status line, large and red: the device field holds no IPv4 address or host name of one device.
inline constexpr StatusText kDeviceRefused{OBRINDEL_TRANSLATABLE("StatusLine", "设备地址无效！"), kWarningLook};
// A configuration longer than a device reads: only the port name can make it so.
//: Status line, large and red: the typed port name is too long to be sent to a device.
inline constexpr StatusText kRequestTooLong{OBRINDEL_TRANSLATABLE("StatusLine", "网口名称过长！"), kWarningLook};
// Every reply socket is in use or resting and no file is left to open another: the request is not
// sent. Rare: resting sockets give way to new ones first.
//: Status line, large and red: the program may open no more files (sockets), so the request to the
//: device was not sent.
inline constexpr StatusText kTooManyFiles{OBRINDEL_TRANSLATABLE("StatusLine", "打开文件过多！"), kWarningLook};
//: Status line, large: the device accepted the new mode and checksum setting.
inline constexpr StatusText kConfigDone{OBRINDEL_TRANSLATABLE("StatusLine", "配置成功"), kDoneLook};
// Shown with the device's message after the separator; the alignment stays as it was.
//: Status line, smaller and red: the device refused the new setting. The device's own reason, in
//: its own words, follows right after this text, so keep the separator at its end.
inline constexpr StatusText kConfigFailed{OBRINDEL_TRANSLATABLE("StatusLine", "配置失败 : "),
                                          {14, Rgb{0xff, 0x00, 0x00}, std::nullopt}};

// Every text above, each of which the status line has room for on one line at the window's
// smallest size.
inline constexpr const StatusText* kStatusTexts[] = {&kSearching,     &kSearchDone,     &kChooseDevice, &kQueryDone,
                                                     &kChoosePort,    &kDeviceRefused,  &kRequestTooLong,
                                                     &kTooManyFiles,  &kConfigDone,     &kConfigFailed};

// `status`'s text in `language`.
inline std::string_view TextIn(Language language, const StatusText& status) {
  return Translated(language, kStatusContext, status.text);
}

}  // namespace obrindel
