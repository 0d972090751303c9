#include "win32/StatusLine.h"

#include "net/windows/WideText.h"

#include <algorithm>
#include <commctrl.h>
#include <cstdint>
#include <memory>
#include <windows.h>

namespace obrindel::win32 {
namespace {

// Chinese Windows has it; elsewhere the font mapper takes the nearest face with the glyphs.
constexpr wchar_t kFamily[] = L"华文新魏";

struct LineState {
  std::optional<int> points;
  std::optional<COLORREF> colour;
  bool centred = false;
  unsigned dpi = USER_DEFAULT_SCREEN_DPI;
  int defaultPixels = 12;
  HFONT font = nullptr;
  // Shows the whole text where the line has no room for it, as the mouse rests on the line.
  HWND tip = nullptr;

  ~LineState() {
    if (font != nullptr) DeleteObject(font);
  }

  void MakeFont() {
    if (font != nullptr) DeleteObject(font);
    LOGFONTW face{};
    face.lfHeight = points ? -MulDiv(*points, static_cast<int>(dpi), 72) : -defaultPixels;
    face.lfCharSet = DEFAULT_CHARSET;
    face.lfQuality = CLEARTYPE_QUALITY;
    wcscpy_s(face.lfFaceName, kFamily);
    font = CreateFontIndirectW(&face);
  }
};

LineState* StateOf(HWND line) { return reinterpret_cast<LineState*>(GetWindowLongPtrW(line, GWLP_USERDATA)); }

void Paint(HWND line, const LineState& state) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(line, &paint);
  RECT area;
  GetClientRect(line, &area);
  FillRect(dc, &area, GetSysColorBrush(COLOR_BTNFACE));
  DrawEdge(dc, &area, EDGE_BUMP, BF_RECT);
  const int inset = 2 * GetSystemMetricsForDpi(SM_CXEDGE, state.dpi);
  InflateRect(&area, -inset, -inset);

  const int length = GetWindowTextLengthW(line);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  GetWindowTextW(line, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));

  const HGDIOBJ before = SelectObject(dc, state.font);
  // Half an "x" between the border and the text on each side, so that no glyph touches the border.
  SIZE x{};
  GetTextExtentPoint32W(dc, L"x", 1, &x);
  InflateRect(&area, -x.cx / 2, 0);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, state.colour.value_or(GetSysColor(IsWindowEnabled(line) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT)));
  // Every line that has room in part is drawn, cut at the border, as the Linux window does.
  UINT format = DT_WORDBREAK | DT_NOPREFIX;
  format |= state.centred ? DT_CENTER : DT_LEFT;
  // Wrapped text is centred upright by measuring it first, as DT_VCENTER is for one line only;
  // text higher than the line starts at its top, as the Linux window's does, so that its first
  // words ("配置失败 : ") stay in sight.
  RECT measured = area;
  DrawTextW(dc, text.c_str(), length, &measured, format | DT_CALCRECT);
  const int spare = (area.bottom - area.top) - (measured.bottom - measured.top);
  IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
  area.top += std::max(spare, 0) / 2;
  area.bottom = area.top + (measured.bottom - measured.top);
  DrawTextW(dc, text.c_str(), length, &area, format | DT_NOCLIP);
  SelectObject(dc, before);
  EndPaint(line, &paint);
}

LRESULT CALLBACK StatusLineProcedure(HWND line, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      auto state = std::make_unique<LineState>();
      state->MakeFont();
      SetWindowLongPtrW(line, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
      break;
    }
    case WM_CREATE: {
      LineState& state = *StateOf(line);
      state.tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, line, nullptr, nullptr, nullptr);
      if (state.tip != nullptr) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        tool.hwnd = line;
        tool.uId = reinterpret_cast<UINT_PTR>(line);
        tool.lpszText = const_cast<wchar_t*>(L"");
        SendMessageW(state.tip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
        // Long text wraps in the tip too, instead of running across the screen.
        SendMessageW(state.tip, TTM_SETMAXTIPWIDTH, 0, MulDiv(400, static_cast<int>(GetDpiForWindow(line)), USER_DEFAULT_SCREEN_DPI));
      }
      break;
    }
    case WM_NCDESTROY:
      delete StateOf(line);
      SetWindowLongPtrW(line, GWLP_USERDATA, 0);
      break;
    case WM_PAINT:
      Paint(line, *StateOf(line));
      return 0;
    case WM_SETTEXT: {
      const LRESULT result = DefWindowProcW(line, message, wParam, lParam);
      if (const HWND tip = StateOf(line)->tip; tip != nullptr) {
        TTTOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = line;
        tool.uId = reinterpret_cast<UINT_PTR>(line);
        tool.lpszText = const_cast<wchar_t*>(lParam != 0 ? reinterpret_cast<const wchar_t*>(lParam) : L"");
        SendMessageW(tip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
      }
      InvalidateRect(line, nullptr, TRUE);
      return result;
    }
    case WM_ENABLE:
    case WM_SIZE: {
      const LRESULT result = DefWindowProcW(line, message, wParam, lParam);
      InvalidateRect(line, nullptr, TRUE);
      return result;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(StateOf(line)->font);
    case kStatusStyleQuery: {
      const LineState& state = *StateOf(line);
      std::uint64_t style = 0;
      if (state.colour) {
        style |= std::uint64_t{GetRValue(*state.colour)} << 16 | std::uint64_t{GetGValue(*state.colour)} << 8 | GetBValue(*state.colour);
        style |= std::uint64_t{1} << 24;
      }
      if (state.centred) style |= std::uint64_t{1} << 25;
      style |= std::uint64_t(state.points.value_or(0)) << 32;
      return static_cast<LRESULT>(style);
    }
    default:
      break;
  }
  return DefWindowProcW(line, message, wParam, lParam);
}

}  // namespace

const wchar_t* const kStatusLineClass = L"ObrindelStatusLine";

void RegisterStatusLineClass(InstanceHandle instance) {
  WNDCLASSEXW kind{};
  kind.cbSize = sizeof kind;
  kind.lpfnWndProc = StatusLineProcedure;
  kind.hInstance = instance;
  kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  kind.lpszClassName = kStatusLineClass;
  RegisterClassExW(&kind);
}

void UpdateStatusLine(WindowHandle line, const StatusShown& status) {
  LineState& state = *StateOf(line);
  const StatusLook& look = status.look;
  if (look.pointSize) {
    state.points = look.pointSize;
    state.MakeFont();
  }
  if (look.colour) state.colour = RGB(look.colour->red, look.colour->green, look.colour->blue);
  if (look.alignment) state.centred = *look.alignment == StatusAlignment::kCentre;
  SetWindowTextW(line, Wide(status.text).c_str());
}

void ScaleStatusLine(WindowHandle line, unsigned dpi, int defaultPixels) {
  LineState& state = *StateOf(line);
  state.dpi = dpi;
  state.defaultPixels = defaultPixels;
  state.MakeFont();
  InvalidateRect(line, nullptr, TRUE);
}

}  // namespace obrindel::win32
