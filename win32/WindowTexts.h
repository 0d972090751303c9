#pragma once

#include "engine/Language.h"

#include <string>

namespace obrindel::win32 {

// The window's own texts: its title, the captions, the buttons, the checksum choices and the mode
// names, each in the window's two languages as the Linux window has them.
enum class WindowText {
  kNone,
  kTitle,
  kDeviceCaption,
  kFind,
  kPortCaption,
  kQuery,
  kModeCaption,
  kConfigure,
  kChecksumCaption,
  kChecksumOn,
  kChecksumOff,
  kMode0,
  kMode1,
  kMode2,
};

// `text` in `language`, as UTF-16.
std::wstring TextOf(WindowText text, Language language);

}  // namespace obrindel::win32
