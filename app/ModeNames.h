#pragma once

#include "window/ModeTexts.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <cstddef>

namespace obrindel {

// The mode names as the window shows them, translated into the window's language.
inline QString ModeName(int index) {
  return QCoreApplication::translate(kModeContext, kShownModeNames.at(static_cast<std::size_t>(index)));
}

inline QStringList ModeNames() {
  QStringList names;
  for (int i = 0; i < kModeCount; ++i) names.append(ModeName(i));
  return names;
}

}  // namespace obrindel
