// Reads back what the Windows window shows, from a process of its own as a screen reader or a test
// does: every message through SendMessageTimeoutW, so that a window that hangs is said to hang.
//   obrindel-window-probe wait MS        waits up to MS milliseconds for the window to show
//   obrindel-window-probe controls       the window and each control, a JSON object a line, in the
//                                        order the window holds them (which Tab walks)
//   obrindel-window-probe resize W H     gives the window a client area of W by H pixels
//   obrindel-window-probe items ID       every entry of drop-down ID's list, a line each
//   obrindel-window-probe open ID        opens drop-down ID's list and says in how many
//                                        milliseconds the window did it
//   obrindel-window-probe tip            the text of the window's tooltip that shows, if one does
// Exit status 0, 1 when the window is not there or does not answer, 2 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr UINT kAnswerMs = 2000;
constexpr UINT kStatusStyleQuery = WM_APP + 0x51;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "obrindel-window-probe: %s\n", what);
  std::exit(1);
}

bool Ask(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR& answer) {
  return SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kAnswerMs, &answer) != 0;
}

DWORD_PTR Asked(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR answer = 0;
  if (!Ask(window, message, wParam, lParam, answer)) Fail("the window does not answer");
  return answer;
}

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

std::string Json(const std::wstring& text) {
  std::string quoted = "\"";
  for (const char c : Utf8(text)) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::wstring TextOf(HWND control) {
  const auto length = Asked(control, WM_GETTEXTLENGTH);
  std::wstring text(length + 1, L'\0');
  const auto copied = Asked(control, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
  text.resize(copied);
  return text;
}

std::wstring ClassOf(HWND control) {
  wchar_t name[64] = {};
  GetClassNameW(control, name, 64);
  return name;
}

HWND FindTheWindow() { return FindWindowW(L"ObrindelWindow", nullptr); }

HWND TheWindow() {
  const HWND window = FindTheWindow();
  if (window == nullptr) Fail("no window");
  return window;
}

int Wait(unsigned milliseconds) {
  const ULONGLONG end = GetTickCount64() + milliseconds;
  for (;;) {
    const HWND window = FindTheWindow();
    if (window != nullptr && IsWindowVisible(window)) {
      DWORD_PTR answer = 0;
      if (Ask(window, WM_NULL, 0, 0, answer)) return 0;
    }
    if (GetTickCount64() >= end) Fail("no window in time");
    Sleep(50);
  }
}

int Controls() {
  const HWND window = TheWindow();
  RECT client;
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  GUITHREADINFO thread{};
  thread.cbSize = sizeof thread;
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread);
  HWND focus = thread.hwndFocus;
  if (focus != nullptr && GetParent(focus) != window && GetParent(focus) != nullptr) focus = GetParent(focus);  // a combo's edit
  std::printf("{\"window\": %s, \"width\": %ld, \"height\": %ld, \"dpi\": %u, \"x\": %ld, \"y\": %ld, \"focus\": %d}\n",
              Json(TextOf(window)).c_str(), client.right, client.bottom, GetDpiForWindow(window), origin.x, origin.y,
              focus != nullptr ? GetDlgCtrlID(focus) : 0);
  for (HWND control = GetWindow(window, GW_CHILD); control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
    RECT place;
    GetWindowRect(control, &place);
    const std::wstring kind = ClassOf(control);
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    std::string line = "{\"id\": " + std::to_string(GetDlgCtrlID(control)) + ", \"class\": " + Json(kind) +
                       ", \"text\": " + Json(TextOf(control)) + ", \"x\": " + std::to_string(place.left - origin.x) +
                       ", \"y\": " + std::to_string(place.top - origin.y) + ", \"w\": " + std::to_string(place.right - place.left) +
                       ", \"h\": " + std::to_string(place.bottom - place.top) +
                       ", \"enabled\": " + (IsWindowEnabled(control) ? "true" : "false") +
                       ", \"tabStop\": " + ((style & WS_TABSTOP) != 0 ? "true" : "false") +
                       ", \"screenX\": " + std::to_string((place.left + place.right) / 2) +
                       ", \"screenY\": " + std::to_string((place.top + place.bottom) / 2);
    if (_wcsicmp(kind.c_str(), L"ComboBox") == 0) {
      const auto count = Asked(control, CB_GETCOUNT);
      line += ", \"count\": " + std::to_string(count) + ", \"selected\": " + std::to_string(static_cast<int>(Asked(control, CB_GETCURSEL))) +
              ", \"open\": " + (Asked(control, CB_GETDROPPEDSTATE) != 0 ? "true" : "false") +
              ", \"rowHeight\": " + std::to_string(Asked(control, CB_GETITEMHEIGHT)) + ", \"items\": [";
      for (DWORD_PTR i = 0; i < count && i < 64; ++i) {
        const auto length = Asked(control, CB_GETLBTEXTLEN, i);
        std::wstring item(length + 1, L'\0');
        Asked(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        item.resize(length);
        line += (i > 0 ? ", " : "") + Json(item);
      }
      line += "]";
    } else if (_wcsicmp(kind.c_str(), L"Button") == 0) {
      line += std::string(", \"checked\": ") + (Asked(control, BM_GETCHECK) == BST_CHECKED ? "true" : "false");
    } else if (kind == L"ObrindelStatusLine") {
      const auto style = Asked(control, kStatusStyleQuery);
      char look[96];
      std::snprintf(look, sizeof look, ", \"points\": %u, \"colour\": \"%s%06x\", \"centred\": %s", static_cast<unsigned>(style >> 32),
                    (style >> 24 & 1) != 0 ? "#" : "default #", static_cast<unsigned>(style & 0xFFFFFF), (style >> 25 & 1) != 0 ? "true" : "false");
      line += look;
    }
    std::printf("%s}\n", line.c_str());
  }
  return 0;
}

int Resize(int width, int height) {
  const HWND window = TheWindow();
  RECT outer{0, 0, width, height};
  AdjustWindowRectExForDpi(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), GetDpiForWindow(window));
  if (!SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)) {
    Fail("the window could not be resized");
  }
  DWORD_PTR answer = 0;
  Ask(window, WM_NULL, 0, 0, answer);  // once it has laid itself out
  return 0;
}

HWND ControlOf(const wchar_t* id) {
  const HWND control = GetDlgItem(TheWindow(), static_cast<int>(std::wcstol(id, nullptr, 10)));
  if (control == nullptr) Fail("no such control");
  return control;
}

int Items(HWND control) {
  const auto count = Asked(control, CB_GETCOUNT);
  for (DWORD_PTR i = 0; i < count; ++i) {
    const auto length = Asked(control, CB_GETLBTEXTLEN, i);
    std::wstring item(length + 1, L'\0');
    Asked(control, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
    item.resize(length);
    std::printf("%s\n", Utf8(item).c_str());
  }
  return 0;
}

// The list is open, laid out and drawn once the window has handled the message and its list's
// paint.
int Open(HWND control) {
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  Asked(control, CB_SHOWDROPDOWN, TRUE);
  // The open list is a window of its own, drawn once its paint has been handled.
  const HWND list = FindWindowW(L"ComboLBox", nullptr);
  if (list != nullptr) UpdateWindow(list);
  Asked(control, WM_NULL);
  QueryPerformanceCounter(&end);
  if (Asked(control, CB_GETDROPPEDSTATE) == 0) Fail("the list did not open");
  std::printf("%.1f\n", 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart));
  return 0;
}

// A tooltip is a top-level window of the window's thread, shown while the pointer rests on its tool.
int Tip() {
  const DWORD thread = GetWindowThreadProcessId(TheWindow(), nullptr);
  for (HWND tip = FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr); tip != nullptr;
       tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr)) {
    if (GetWindowThreadProcessId(tip, nullptr) == thread && IsWindowVisible(tip)) {
      std::printf("%s\n", Utf8(TextOf(tip)).c_str());
      return 0;
    }
  }
  Fail("no tooltip shows");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Coordinates as the window itself has them, whatever the scaling.
  SetProcessDPIAware();
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"wait" && argc == 3) return Wait(static_cast<unsigned>(std::wcstoul(argv[2], nullptr, 10)));
  if (command == L"controls" && argc == 2) return Controls();
  if (command == L"items" && argc == 3) return Items(ControlOf(argv[2]));
  if (command == L"open" && argc == 3) return Open(ControlOf(argv[2]));
  if (command == L"tip" && argc == 2) return Tip();
  if (command == L"resize" && argc == 4) return Resize(std::wcstol(argv[2], nullptr, 10), std::wcstol(argv[3], nullptr, 10));
  std::fputs("usage: obrindel-window-probe wait MS | controls | resize W H | items ID | open ID | tip\n", stderr);
  return 2;
}
