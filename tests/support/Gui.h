#pragma once

#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QThread>
#include <QWidget>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace obrindel::testing {

// The control that the window holds under `name`.
template <typename Control>
Control* Find(QWidget* window, const char* name) {
  auto* control = window->findChild<Control*>(QString::fromLatin1(name));
  if (control == nullptr) throw std::runtime_error(std::string("no control named ") + name);
  return control;
}

// Lets the event loop run until `condition` holds; false when it still fails after `timeout`.
// Polls far more often than QTest::qWaitFor, which sleeps 10 ms between looks.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(3000)) {
  const QDeadlineTimer deadline(timeout);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::usleep(200);
  }
  return true;
}

// A person's mouse and keyboard: clicks land at a spot on a control, and keys go to whatever has
// the focus, so the focus moves, and fields are left, as they are for a person.

// A left click at the middle of `control`.
void Click(QWidget* control);
// A click into the text field of `field`, which takes the focus.
void ClickInto(QComboBox* field);
// One key, pressed and released, to the control that has the focus.
void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Each character of `text` typed, to the control that has the focus.
void Type(const QString& text);
// Clicks into `field`, selects what it shows and types `text` over it. The focus stays there.
void TypeInto(QComboBox* field, const QString& text);
// Presses Tab until `control` (or, for a drop-down, its text field) has the focus.
void TabTo(QWidget* control);
// Opens the list with a click on the field's arrow and clicks entry `row`.
void PickFromList(QComboBox* field, int row);
// Clicks into the field, opens its list with Alt+Down, steps to entry `row` and presses Return.
void PickFromListByKeyboard(QComboBox* field, int row);
// Turns the mouse wheel over `control` by `notches` (positive: away from the user).
void Wheel(QWidget* control, int notches);

// What a person sees of the window's controls, in the window's coordinates.

// One thing that a control shows: where it is drawn at its full size, and the room that the
// control gives it, outside which it is cut off.
struct Shown {
  QRect drawn;
  QRect room;
};
// What `control` shows: a caption's text (and its frame's box, if it has one); a radio button's
// indicator and its text; a push button's bevel and its text; the whole box of any other control.
std::vector<Shown> ShownBy(QWidget* control);
// The part of `control` that no control lying above it covers.
QRegion UncoveredPart(QWidget* control);

}  // namespace obrindel::testing
