#include "win32/MainWindow.h"

#include "net/windows/WideText.h"
#include "win32/StatusLine.h"
#include "window/WindowModel.h"
#include "window/WindowTexts.h"

#include <algorithm>
#include <cmath>
#include <commctrl.h>
#include <windows.h>

namespace obrindel::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"ObrindelWindow";
constexpr UINT kDiscoveryWork = WM_APP + 1;
constexpr UINT kReplyWork = WM_APP + 2;
// Sets an open list's selection to the entry the field shows, once the combo box has set its own.
constexpr UINT kListOpened = WM_APP + 3;
// Puts back in a field what the rules hold, once its list has closed without a pick.
constexpr UINT kListLeft = WM_APP + 4;
constexpr UINT_PTR kTimer = 1;
// The hand-offs' timers (HandOff).
constexpr UINT_PTR kDiscoveryWorkTimer = 2;
constexpr UINT_PTR kReplyWorkTimer = 3;
// Rows an open list shows before it scrolls.
constexpr int kListRows = 12;
// The smallest client area, at 96 dots per inch, that the user may drag the window to: below it the
// captions, the buttons and the status line's large texts no longer have room for their words.
constexpr int kSmallestWidth = 400;
constexpr int kSmallestHeight = 200;

constexpr std::array<Field, 3> kFields = {Field::kDevice, Field::kPort, Field::kMode};

// Counts a stretch of the rules' drawing, which may nest.
class Drawing {
 public:
  explicit Drawing(int& depth) : depth(depth) { ++depth; }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;
  ~Drawing() { --depth; }

 private:
  int& depth;
};

ControlId IdOf(Field field) {
  switch (field) {
    case Field::kDevice:
      return ControlId::kDeviceIps;
    case Field::kPort:
      return ControlId::kPortName;
    case Field::kMode:
      break;
  }
  return ControlId::kMode;
}

std::size_t IndexOf(ControlId id) { return static_cast<std::size_t>(static_cast<int>(id) - static_cast<int>(ControlId::kDeviceCaption)); }

std::wstring WindowTextOf(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

RECT Place(const Fraction& fraction, int width, int height) {
  const auto scaled = [](double part, int whole) { return static_cast<LONG>(std::lround(part * whole)); };
  const LONG x = scaled(fraction.x, width);
  const LONG y = scaled(fraction.y, height);
  return {x, y, x + scaled(fraction.w, width), y + scaled(fraction.h, height)};
}

// What is left of `place` once `above` takes its share: cut off at the left or the top edge of
// `above`, whichever leaves more, so that a caption or a radio button keeps the corner where its
// text begins.
RECT Uncovered(const RECT& place, const RECT& above) {
  RECT shared;
  if (!IntersectRect(&shared, &place, &above)) return place;
  RECT leftOfIt = place;
  leftOfIt.right = std::max(place.left, above.left);
  RECT overIt = place;
  overIt.bottom = std::max(place.top, above.top);
  const auto area = [](const RECT& r) { return static_cast<long long>(r.right - r.left) * (r.bottom - r.top); };
  return area(leftOfIt) >= area(overIt) ? leftOfIt : overIt;
}

HFONT MessageFont(unsigned dpi) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), static_cast<int>(GetDpiForSystem()));
  }
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

// The outer size whose client area is `width` by `height` at `dpi`.
SIZE OuterSize(HWND window, int width, int height, unsigned dpi) {
  RECT outer{0, 0, width, height};
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
  return {outer.right - outer.left, outer.bottom - outer.top};
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* owner = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Before WM_NCCREATE and while CreateWindowExW has not yet returned the handle, the system's.
  if (owner == nullptr || owner->Handle() != window) return DefWindowProcW(window, message, wParam, lParam);
  return owner->Dispatch(message, wParam, lParam);
}

}  // namespace

MainWindow::MainWindow(InstanceHandle instance, Language language) : instance(instance), language(language) {
  RegisterStatusLineClass(instance);
  WNDCLASSEXW kind{};
  kind.cbSize = sizeof kind;
  // Drawn whole at each new size, as every control's place follows it.
  kind.style = CS_HREDRAW | CS_VREDRAW;
  kind.lpfnWndProc = WindowProcedure;
  kind.hInstance = instance;
  kind.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
  kind.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  kind.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
  kind.lpszClassName = kWindowClass;
  RegisterClassExW(&kind);

  window = CreateWindowExW(0, kWindowClass, Wide(WindowTextIn(language, kWindowTitle)).c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                           CW_USEDEFAULT, CW_USEDEFAULT, kInitialWidth, kInitialHeight, nullptr, nullptr, instance, this);
  if (window == nullptr) return;
  discoveryHandOff = std::make_unique<HandOff>(window, kDiscoveryWork, kDiscoveryWorkTimer, kDiscoveryBacklog);
  replyHandOff = std::make_unique<HandOff>(window, kReplyWork, kReplyWorkTimer, kReplyBacklog);
  CreateControls();
  dpi = 0;  // so that the first scaling makes the fonts
  ScaleToDpi(GetDpiForWindow(window));
  const SIZE outer = OuterSize(window, MulDiv(kInitialWidth, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
                               MulDiv(kInitialHeight, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI), dpi);
  SetWindowPos(window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

MainWindow::~MainWindow() {
  if (window != nullptr && IsWindow(window)) DestroyWindow(window);
  if (font != nullptr) DeleteObject(font);
}

void MainWindow::Connect(WindowModel& model) { rules = &model; }

void MainWindow::Show(int how) {
  ShowWindow(window, how);
  UpdateWindow(window);
  SetFocus(Control(ControlId::kDeviceIps));
}

int MainWindow::Run() {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (TakeKey(message)) continue;
    // Tab and Shift+Tab between the controls, arrows within the checksum pair, Space on a button.
    if (IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

WindowHandle MainWindow::Control(ControlId id) const { return controls[IndexOf(id)]; }

WindowHandle MainWindow::FieldControl(Field field) const { return Control(IdOf(field)); }

void MainWindow::CreateControls() {
  for (const ControlPlace& control : kControls) {
    const wchar_t* kindName = WC_STATICW;
    DWORD style = WS_CHILD | WS_VISIBLE;
    switch (control.kind) {
      case ControlKind::kCaption:
        style |= SS_LEFT | SS_CENTERIMAGE | SS_NOPREFIX;
        break;
      case ControlKind::kDropDown:
        kindName = WC_COMBOBOXW;
        style |= CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP;
        break;
      case ControlKind::kButton:
        kindName = WC_BUTTONW;
        style |= BS_PUSHBUTTON | WS_TABSTOP;
        break;
      case ControlKind::kRadio:
        kindName = WC_BUTTONW;
        style |= BS_AUTORADIOBUTTON | WS_TABSTOP;
        break;
      case ControlKind::kStatusLine:
        kindName = kStatusLineClass;
        break;
    }
    // Each control begins a group of its own but "关闭", which shares "开启"'s: arrows move within
    // the pair, and the dialog manager's walk through a group stops at its neighbours.
    if (control.id != ControlId::kChecksumOff) style |= WS_GROUP;
    const std::wstring text = control.text != nullptr ? Wide(WindowTextIn(language, control.text)) : std::wstring();
    controls[IndexOf(control.id)] =
        CreateWindowExW(0, kindName, text.c_str(), style, 0, 0, 0, 0, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)), instance, nullptr);
  }
}

void MainWindow::ScaleToDpi(unsigned newDpi) {
  if (newDpi == dpi) return;
  dpi = newDpi;
  HFONT scaled = MessageFont(dpi);
  for (const ControlPlace& control : kControls) {
    if (control.kind != ControlKind::kStatusLine) SendMessageW(Control(control.id), WM_SETFONT, reinterpret_cast<WPARAM>(scaled), TRUE);
  }
  LOGFONTW face{};
  GetObjectW(scaled, sizeof face, &face);
  ScaleStatusLine(Control(ControlId::kStatus), dpi, std::abs(face.lfHeight));
  if (font != nullptr) DeleteObject(font);
  font = scaled;
}

void MainWindow::Layout(int width, int height) {
  std::array<RECT, kControls.size()> places{};
  for (std::size_t i = 0; i < kControls.size(); ++i) places[i] = Place(kControls[i].place, width, height);
  // Each control keeps what no later one takes of its place: sibling windows that overlap draw over
  // each other in no fixed order.
  for (std::size_t i = 0; i < places.size(); ++i) {
    for (std::size_t later = i + 1; later < places.size(); ++later) places[i] = Uncovered(places[i], places[later]);
  }
  // All moved at once, so that none is drawn at its new place over another still at its old one.
  HDWP moves = BeginDeferWindowPos(static_cast<int>(kControls.size()));
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    const RECT& place = places[i];
    int h = place.bottom - place.top;
    // A combo box takes the height given here for its open list too: without that, its list opens
    // one pixel high.
    if (kControls[i].kind == ControlKind::kDropDown) {
      h += kListRows * static_cast<int>(SendMessageW(Control(kControls[i].id), CB_GETITEMHEIGHT, 0, 0));
    }
    if (moves != nullptr) {
      moves = DeferWindowPos(moves, Control(kControls[i].id), nullptr, place.left, place.top, place.right - place.left, h,
                             SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  if (moves != nullptr) EndDeferWindowPos(moves);
  for (std::size_t i = 0; i < kControls.size(); ++i) {
    if (kControls[i].kind != ControlKind::kDropDown) continue;
    // A closed combo box is as high as its field, which its item height sets.
    const HWND handle = Control(kControls[i].id);
    const int h = places[i].bottom - places[i].top;
    int fieldHeight = std::max(h - 6, 1);
    for (int tries = 0; tries < 3; ++tries) {
      SendMessageW(handle, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), fieldHeight);
      RECT closed;
      GetWindowRect(handle, &closed);
      const int shortOf = h - (closed.bottom - closed.top);
      if (shortOf == 0 || fieldHeight + shortOf < 1) break;
      fieldHeight += shortOf;
    }
  }
  // The whole client area again: what the controls covered at their old places is background now.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

std::intptr_t MainWindow::Dispatch(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case WM_COMMAND:
      Command(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_SIZE:
      Layout(LOWORD(lParam), HIWORD(lParam));
      return 0;
    case WM_DPICHANGED: {
      ScaleToDpi(HIWORD(wParam));
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_GETMINMAXINFO: {
      const SIZE smallest = OuterSize(window, MulDiv(kSmallestWidth, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI),
                                      MulDiv(kSmallestHeight, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI), dpi);
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize = {smallest.cx, smallest.cy};
      return 0;
    }
    case WM_ACTIVATE:
      // Back where it was when the window was left, or in the first field.
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        focusWhenLeft = focus != nullptr && IsChild(window, focus) ? focus : nullptr;
      } else if (focusWhenLeft != nullptr && IsWindowEnabled(focusWhenLeft)) {
        SetFocus(focusWhenLeft);
      } else if (GetFocus() == nullptr || !IsChild(window, GetFocus())) {
        SetFocus(Control(ControlId::kDeviceIps));
      }
      return 0;
    case WM_TIMER:
      if (wParam == kTimer) {
        KillTimer(window, kTimer);
        // What answered within the period is listed before the search is said to be over.
        discoveryHandOff->Drain();
        if (rules != nullptr) rules->SearchPeriodEnded();
      }
      if (wParam == kDiscoveryWorkTimer) discoveryHandOff->Drain();
      if (wParam == kReplyWorkTimer) replyHandOff->Drain();
      return 0;
    case kDiscoveryWork:
      discoveryHandOff->Drain();
      return 0;
    case kReplyWork:
      replyHandOff->Drain();
      return 0;
    case kListOpened: {
      COMBOBOXINFO parts{};
      parts.cbSize = sizeof parts;
      const Field field = kFields[wParam];
      if (GetComboBoxInfo(FieldControl(field), &parts) && parts.hwndList != nullptr) {
        const int shown = ShownIndex(field);
        SendMessageW(parts.hwndList, LB_SETCURSEL, static_cast<WPARAM>(shown), 0);
        if (shown < 0) SendMessageW(parts.hwndList, LB_SETTOPINDEX, 0, 0);
      }
      return 0;
    }
    case kListLeft: {
      // Moving through the open list shows each entry in the field; Escape, Tab or a click
      // elsewhere leaves it shown without a pick, where a request would not send it.
      const Field field = kFields[wParam];
      if (rules == nullptr) return 0;
      const std::string& held = rules->TextOf(field);
      if (Text(field) == held) return 0;
      const Drawing drawn(drawing);
      const HWND combo = FieldControl(field);
      SetWindowTextW(combo, Wide(held).c_str());
      SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(ShownIndex(field)), 0);
      SetWindowTextW(combo, Wide(held).c_str());
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      // Nothing queued or timed may run against the closed window.
      KillTimer(window, kTimer);
      discoveryHandOff->Close();
      replyHandOff->Close();
      if (rules != nullptr) rules->Closed();
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void MainWindow::Command(int id, int code) {
  if (rules == nullptr || drawing > 0) return;
  switch (static_cast<ControlId>(id)) {
    case ControlId::kFind:
      if (code == BN_CLICKED) rules->FindPressed();
      return;
    case ControlId::kQuery:
      if (code == BN_CLICKED) rules->QueryPressed();
      return;
    case ControlId::kConfigure:
      if (code == BN_CLICKED) rules->ConfigurePressed();
      return;
    case ControlId::kChecksumOn:
    case ControlId::kChecksumOff:
      if (code == BN_CLICKED) rules->ChecksumChosen(static_cast<ControlId>(id) == ControlId::kChecksumOn);
      return;
    default:
      break;
  }
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    const Field field = kFields[i];
    if (static_cast<ControlId>(id) != IdOf(field)) continue;
    // A pick is the user's choice from the open list alone: a click on an entry, or Return there.
    if (code == CBN_SELENDOK) {
      const HWND combo = FieldControl(field);
      const int index = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
      if (index < 0) return;
      // The combo box puts the entry's text into its field only after it has told of the pick.
      {
        const Drawing drawn(drawing);
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
      }
      rules->EntryPicked(field, index);
    } else if (code == CBN_EDITCHANGE) {
      rules->TextTyped(field, Text(field));
    } else if (code == CBN_DROPDOWN) {
      PostMessageW(window, kListOpened, i, 0);
    } else if (code == CBN_SELENDCANCEL || code == CBN_CLOSEUP) {
      PostMessageW(window, kListLeft, i, 0);
    }
    return;
  }
  // Return, which the dialog manager turns into IDOK: it presses the button that has the focus,
  // and nothing in a field.
  if (id == IDOK) {
    const HWND focus = GetFocus();
    for (const ControlId button : {ControlId::kFind, ControlId::kQuery, ControlId::kConfigure}) {
      if (focus == Control(button)) Command(static_cast<int>(button), BN_CLICKED);
    }
  }
}

bool MainWindow::TakeKey(const MSG& message) {
  // With Alt held, a key comes as a system key.
  if (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN) return false;
  const bool control = GetKeyState(VK_CONTROL) < 0;
  const bool alt = GetKeyState(VK_MENU) < 0;
  if (message.message == WM_KEYDOWN && control && !alt && (message.wParam == 'Q' || message.wParam == 'W')) {
    PostMessageW(window, WM_CLOSE, 0, 0);
    return true;
  }
  const auto key = message.wParam;
  if (key != VK_UP && key != VK_DOWN && key != VK_PRIOR && key != VK_NEXT && key != VK_HOME && key != VK_END) return false;
  for (const Field field : kFields) {
    const HWND combo = FieldControl(field);
    if (message.hwnd != combo && !IsChild(combo, message.hwnd)) continue;
    if (SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0) {
      // The open list's own keys, but Home and End, which its field would take for the text's
      // ends: they go to the first and the last entry, where Return then picks.
      if ((key != VK_HOME && key != VK_END) || control || alt) return false;
      COMBOBOXINFO parts{};
      parts.cbSize = sizeof parts;
      if (GetComboBoxInfo(combo, &parts) && parts.hwndList != nullptr) SendMessageW(parts.hwndList, WM_KEYDOWN, key, message.lParam);
      return true;
    }
    // On the closed field, Up, Down, Page Up and Page Down step through its list from the entry it
    // shows, and pick; with Ctrl, Up and Down do nothing, and Alt+Down opens the list.
    if (key == VK_HOME || key == VK_END) return false;
    if (key == VK_DOWN && alt && !control) return false;
    if ((key == VK_UP || key == VK_DOWN) && control) return true;
    StepThroughList(field, key == VK_UP || key == VK_PRIOR ? -1 : 1);
    return true;
  }
  return false;
}

void MainWindow::StepThroughList(Field field, int step) {
  const int shown = ShownIndex(field);
  // From a text that is no entry, only a step down goes anywhere: to the first entry.
  const int next = shown < 0 ? (step > 0 ? 0 : -1) : shown + step;
  if (next < 0 || next >= static_cast<int>(lists[static_cast<std::size_t>(field)].size())) return;
  {
    const Drawing drawn(drawing);
    SendMessageW(FieldControl(field), CB_SETCURSEL, static_cast<WPARAM>(next), 0);
  }
  if (rules != nullptr) rules->EntryPicked(field, next);
}

int MainWindow::ShownIndex(Field field) const {
  const std::wstring shown = WindowTextOf(FieldControl(field));
  const auto& list = lists[static_cast<std::size_t>(field)];
  const auto found = std::find(list.begin(), list.end(), shown);
  return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

void MainWindow::ReplaceList(Field field, std::span<const std::string> entries) {
  const Drawing drawn(drawing);
  const HWND combo = FieldControl(field);
  auto& list = lists[static_cast<std::size_t>(field)];
  // Emptying the list empties the field too: its text and selection are put back as they were.
  const std::wstring text = WindowTextOf(combo);
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
  SendMessageW(combo, CB_RESETCONTENT, 0, 0);
  list.clear();
  SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
  AppendToList(field, entries);
  if (WindowTextOf(combo) != text) SetWindowTextW(combo, text.c_str());
  SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(start, end));
}

void MainWindow::AppendToList(Field field, std::span<const std::string> entries) {
  if (entries.empty()) return;
  const Drawing drawn(drawing);
  const HWND combo = FieldControl(field);
  auto& list = lists[static_cast<std::size_t>(field)];
  std::size_t characters = 0;
  for (const std::string& entry : entries) characters += entry.size() + 1;
  SendMessageW(combo, WM_SETREDRAW, FALSE, 0);
  SendMessageW(combo, CB_INITSTORAGE, entries.size(), characters * sizeof(wchar_t));
  list.reserve(list.size() + entries.size());
  for (const std::string& entry : entries) {
    list.push_back(Wide(entry));
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list.back().c_str()));
  }
  SendMessageW(combo, WM_SETREDRAW, TRUE, 0);
  RedrawWindow(combo, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
}

void MainWindow::SelectEntry(Field field, int index) {
  const Drawing drawn(drawing);
  SendMessageW(FieldControl(field), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void MainWindow::SetText(Field field, const std::string& text) {
  const Drawing drawn(drawing);
  const HWND combo = FieldControl(field);
  // The list's selection goes with a text that is not its entry's.
  SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SetWindowTextW(combo, Wide(text).c_str());
}

std::string MainWindow::Text(Field field) const { return Utf8(WindowTextOf(FieldControl(field)).c_str()); }

void MainWindow::SetControlsEnabled(bool others, bool checksum) {
  // Disabling the focused control takes the focus away; it goes back there when the search ends.
  if (!others && !locked) {
    HWND focus = GetFocus();
    if (focus != nullptr && GetParent(focus) != window && IsChild(window, focus)) focus = GetParent(focus);
    focusBeforeLock = focus != nullptr && IsChild(window, focus) ? focus : nullptr;
  }
  const bool unlocking = others && locked;
  locked = !others;
  for (const ControlPlace& control : kControls) {
    const bool isChecksum = control.id == ControlId::kChecksumOn || control.id == ControlId::kChecksumOff;
    EnableWindow(Control(control.id), (isChecksum ? checksum : others) ? TRUE : FALSE);
  }
  if (unlocking && focusBeforeLock != nullptr && IsWindowEnabled(focusBeforeLock) && GetActiveWindow() == window) {
    SetFocus(focusBeforeLock);
  }
  if (unlocking) focusBeforeLock = nullptr;
}

void MainWindow::SetChecksum(bool on) {
  const Drawing drawn(drawing);
  CheckRadioButton(window, static_cast<int>(ControlId::kChecksumOn), static_cast<int>(ControlId::kChecksumOff),
                   static_cast<int>(on ? ControlId::kChecksumOn : ControlId::kChecksumOff));
}

void MainWindow::ShowStatus(const StatusShown& status) { UpdateStatusLine(Control(ControlId::kStatus), status); }

void MainWindow::StartSearchTimer(std::chrono::milliseconds period) {
  SetTimer(window, kTimer, static_cast<UINT>(period.count()), nullptr);
}

}  // namespace obrindel::win32
