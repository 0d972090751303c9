#pragma once

#include "ui/StatusLine.h"

#include <QString>

namespace obrindel {

// The status line's texts, each with the look it is shown in.
struct StatusText {
  const char* text;
  StatusStyle style;
};

inline const StatusStyle kNoticeStyle{24, QColor(QStringLiteral("#000000")), Qt::AlignCenter};
inline const StatusStyle kWarningStyle{24, QColor(QStringLiteral("red")), Qt::AlignCenter};
inline const StatusStyle kDoneStyle{24, QColor(QStringLiteral("#008080")), Qt::AlignCenter};

inline const StatusText kSearching{"正在查找设备！", kNoticeStyle};
inline const StatusText kSearchDone{"查找完成！", kNoticeStyle};
inline const StatusText kChooseDevice{"请选择设备ip！", kWarningStyle};
inline const StatusText kQueryDone{"查询完成", kDoneStyle};
inline const StatusText kChoosePort{"请选择网口！", kWarningStyle};
// A device text that names no one device: a number in another form than dotted decimal, a stray
// character, a multicast or broadcast address.
inline const StatusText kDeviceRefused{"设备地址无效！", kWarningStyle};
// A configuration longer than a device reads: only the port name can make it so.
inline const StatusText kRequestTooLong{"网口名称过长！", kWarningStyle};
inline const StatusText kConfigDone{"配置成功", kDoneStyle};
// Shown with the device's message after the separator; the alignment stays as it was.
inline const StatusText kConfigFailed{"配置失败 : ", {14, QColor(QStringLiteral("red")), std::nullopt}};

// Every text above, each of which the status line has room for on one line at the window's
// smallest size.
inline const StatusText* const kStatusTexts[] = {&kSearching,     &kSearchDone,     &kChooseDevice, &kQueryDone, &kChoosePort,
                                                 &kDeviceRefused, &kRequestTooLong, &kConfigDone,   &kConfigFailed};

inline void Show(StatusLine& line, const StatusText& status, const QString& detail = {}) {
  line.Update(QString::fromUtf8(status.text) + detail, status.style);
}

}  // namespace obrindel
