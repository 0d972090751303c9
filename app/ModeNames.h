#pragma once

#include "net/PortModes.h"

#include <QString>
#include <QStringList>

namespace obrindel {

// The mode names as the window shows them.
inline QString ModeName(int index) {
  const std::string_view name = kModeNames.at(static_cast<std::size_t>(index));
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

inline QStringList ModeNames() {
  QStringList names;
  for (int i = 0; i < kModeCount; ++i) names.append(ModeName(i));
  return names;
}

}  // namespace obrindel
