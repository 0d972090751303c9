#pragma once

#include "ui/StatusLine.h"
#include "window/StatusTexts.h"

#include <QCoreApplication>
#include <QString>

namespace obrindel {

// `status`'s text in the language the window speaks.
inline QString TextOf(const StatusText& status) { return QCoreApplication::translate(kStatusContext, status.text); }

inline void Show(StatusLine& line, const StatusText& status, const QString& detail = {}) {
  line.Update(TextOf(status) + detail, StyleOf(status.look));
}

}  // namespace obrindel
