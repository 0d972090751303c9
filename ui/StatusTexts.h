#pragma once

#include "ui/StatusLine.h"

#include <QCoreApplication>
#include <QString>

namespace obrindel {

// The status line's texts, each with the look it is shown in. `text` is written in the window's
// own language, Chinese; TextOf() gives it in the language the window speaks.
struct StatusText {
  const char* text;
  StatusStyle style;
};

inline const StatusStyle kNoticeStyle{24, QColor(QStringLiteral("#000000")), Qt::AlignCenter};
inline const StatusStyle kWarningStyle{24, QColor(QStringLiteral("red")), Qt::AlignCenter};
inline const StatusStyle kDoneStyle{24, QColor(QStringLiteral("#008080")), Qt::AlignCenter};

// Each status text shows in large letters on one line of a small window: the shorter the better.
//: Status line, large, for the second a search for devices takes.
inline const StatusText kSearching{QT_TRANSLATE_NOOP("StatusLine", "正在查找设备！"), kNoticeStyle};
//: Status line, large, once a search for devices is over.
inline const StatusText kSearchDone{QT_TRANSLATE_NOOP("StatusLine", "查找完成！"), kNoticeStyle};
//: Status line, large and red: Query (查询) or Configure (配置) was pressed with the device field
//: empty.
inline const StatusText kChooseDevice{QT_TRANSLATE_NOOP("StatusLine", "请选择设备ip！"), kWarningStyle};
//: Status line, large: a device answered Query (查询) with its ports, which the window now lists.
inline const StatusText kQueryDone{QT_TRANSLATE_NOOP("StatusLine", "查询完成"), kDoneStyle};
//: Status line, large and red: Configure (配置) was pressed with the port field empty.
inline const StatusText kChoosePort{QT_TRANSLATE_NOOP("StatusLine", "请选择网口！"), kWarningStyle};
// A device text that names no one device: a number in another form than dotted decimal, a stray
// character, a multicast or broadcast address.
//: Status line, large and red: the device field holds no IPv4 address or host name of one device.
inline const StatusText kDeviceRefused{QT_TRANSLATE_NOOP("StatusLine", "设备地址无效！"), kWarningStyle};
// A configuration longer than a device reads: only the port name can make it so.
//: Status line, large and red: the typed port name is too long to be sent to a device.
inline const StatusText kRequestTooLong{QT_TRANSLATE_NOOP("StatusLine", "网口名称过长！"), kWarningStyle};
// Every reply socket is in use or resting and no file is left to open another: the request is not
// sent. Rare: resting sockets give way to new ones first.
//: Status line, large and red: the program may open no more files (sockets), so the request to the
//: device was not sent.
inline const StatusText kTooManyFiles{QT_TRANSLATE_NOOP("StatusLine", "打开文件过多！"), kWarningStyle};
//: Status line, large: the device accepted the new mode and checksum setting.
inline const StatusText kConfigDone{QT_TRANSLATE_NOOP("StatusLine", "配置成功"), kDoneStyle};
// Shown with the device's message after the separator; the alignment stays as it was.
//: Status line, smaller and red: the device refused the new setting. The device's own reason, in
//: its own words, follows right after this text, so keep the separator at its end.
inline const StatusText kConfigFailed{QT_TRANSLATE_NOOP("StatusLine", "配置失败 : "),
                                      {14, QColor(QStringLiteral("red")), std::nullopt}};

// Every text above, each of which the status line has room for on one line at the window's
// smallest size.
inline const StatusText* const kStatusTexts[] = {&kSearching,     &kSearchDone,     &kChooseDevice, &kQueryDone, &kChoosePort,
                                                 &kDeviceRefused, &kRequestTooLong, &kTooManyFiles, &kConfigDone,   &kConfigFailed};

// `status`'s text in the language the window speaks.
inline QString TextOf(const StatusText& status) { return QCoreApplication::translate("StatusLine", status.text); }

inline void Show(StatusLine& line, const StatusText& status, const QString& detail = {}) {
  line.Update(TextOf(status) + detail, status.style);
}

// Shows `status` as about the device `device`, as the device field showed it.
inline void ShowAbout(StatusLine& line, const QString& device, const StatusText& status, const QString& detail = {}) {
  Show(line, status, detail);
  line.MarkAbout(device);
}

}  // namespace obrindel
