#pragma once

#include "window/WindowTexts.h"

#include <array>

namespace obrindel::win32 {

// Each control's id, which is also how a test names it. Ids start above the dialog manager's own
// (IDOK, IDCANCEL), so that Return or Escape in a field is never taken for a control's command.
enum class ControlId : int {
  kDeviceCaption = 101,
  kDeviceIps,
  kFind,
  kPortCaption,
  kPortName,
  kQuery,
  kModeCaption,
  kMode,
  kConfigure,
  kChecksumCaption,
  kChecksumOn,
  kChecksumOff,
  kStatus,
};

enum class ControlKind { kCaption, kDropDown, kButton, kRadio, kStatusLine };

// Where a control lies, in fractions of the client area's width and height.
struct Fraction {
  double x, y, w, h;
};

struct ControlPlace {
  ControlId id;
  ControlKind kind;
  const char* text;  // one of window/WindowTexts.h, or none
  Fraction place;
};

// The thirteen controls in the order they are created, which is the order Tab walks: the fields as
// the window reads, each caption just before the field it names (which is how screen readers pair
// them), then the buttons, and last the status line. Where two places overlap, the later keeps the
// shared part and the earlier is cut off at its edge (MainWindow's layout), as the field over the
// end of its caption and "关闭" over the end of "开启": no control lies over another.
inline constexpr std::array<ControlPlace, 13> kControls = {{
    {ControlId::kDeviceCaption, ControlKind::kCaption, kDeviceCaption, {0.1, 0.1, 0.3, 0.1}},
    {ControlId::kDeviceIps, ControlKind::kDropDown, nullptr, {0.25, 0.1, 0.3, 0.1}},
    {ControlId::kPortCaption, ControlKind::kCaption, kPortCaption, {0.1, 0.25, 0.2, 0.1}},
    {ControlId::kPortName, ControlKind::kDropDown, nullptr, {0.25, 0.25, 0.3, 0.1}},
    {ControlId::kModeCaption, ControlKind::kCaption, kModeCaption, {0.1, 0.4, 0.2, 0.1}},
    {ControlId::kMode, ControlKind::kDropDown, nullptr, {0.25, 0.4, 0.3, 0.1}},
    {ControlId::kChecksumCaption, ControlKind::kCaption, kChecksumCaption, {0.1, 0.55, 0.2, 0.1}},
    {ControlId::kChecksumOn, ControlKind::kRadio, kChecksumOn, {0.25, 0.55, 0.2, 0.1}},
    {ControlId::kChecksumOff, ControlKind::kRadio, kChecksumOff, {0.4, 0.55, 0.2, 0.1}},
    {ControlId::kFind, ControlKind::kButton, kFindButton, {0.6, 0.1, 0.2, 0.1}},
    {ControlId::kQuery, ControlKind::kButton, kQueryButton, {0.6, 0.25, 0.2, 0.1}},
    {ControlId::kConfigure, ControlKind::kButton, kConfigureButton, {0.6, 0.4, 0.2, 0.1}},
    {ControlId::kStatus, ControlKind::kStatusLine, nullptr, {0.1, 0.75, 0.7, 0.2}},
}};

// The client area's size at 96 dots per inch, before the user resizes it.
inline constexpr int kInitialWidth = 460;
inline constexpr int kInitialHeight = 240;

}  // namespace obrindel::win32
