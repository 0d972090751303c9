/*
 * Imitates a person at the window with synthetic Qt events and measures what that person would
 * see. Mouse helpers aim at a widget or at its list's window, while key helpers look up the focus
 * for each key, so a field has to be clicked or tabbed to before it is typed into. Opening and
 * closing a list is awaited through the event loop, with an exception when it does not happen. The
 * measuring functions ask the widget's own style for its layout and answer in its parent's
 * coordinates.
 */
#include "tests/support/Gui.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QWheelEvent>

namespace obrindel::testing {
namespace {

// Where keys go now: the open list, or the control that has the focus.
QWidget* KeyTarget() {
  QWidget* target = QApplication::focusWidget();
  // An open popup takes the keys ahead of the focused control, and if nothing inside it has the
  // focus they go to the popup itself.
  if (QWidget* popup = QApplication::activePopupWidget()) target = popup->focusWidget() ? popup->focusWidget() : popup;
  if (target == nullptr) throw std::runtime_error("nothing has the keyboard focus");
  return target;
}

QAbstractItemView* OpenList(QComboBox* field) {
  QAbstractItemView* list = field->view();
  if (!WaitFor([&] { return list->isVisible(); })) throw std::runtime_error("the list did not open");
  return list;
}

void AwaitClosed(QComboBox* field) {
  if (!WaitFor([&] { return !field->view()->isVisible(); })) throw std::runtime_error("the list did not close");
}

}  // namespace

void Click(QWidget* control) { QTest::mouseClick(control, Qt::LeftButton); }

void ClickInto(QComboBox* field) {
  QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
  if (!WaitFor([&] { return field->lineEdit()->hasFocus(); })) throw std::runtime_error("the field took no focus");
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers) { QTest::keyClick(KeyTarget(), key, modifiers); }

void Type(const QString& text) {
  // keyClicks() knows only Latin-1 keys; a key event carrying the text types anything.
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, KeyTarget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void TypeInto(QComboBox* field, const QString& text) {
  ClickInto(field);
  Press(Qt::Key_A, Qt::ControlModifier);
  // Typing an empty text sends no keys and would leave the selected text standing, so Backspace
  // deletes it.
  if (text.isEmpty()) {
    Press(Qt::Key_Backspace);
  } else {
    Type(text);
  }
}

void TabTo(QWidget* control) {
  for (int i = 0; i < 20; ++i) {
    QWidget* focused = QApplication::focusWidget();
    if (focused != nullptr && (focused == control || focused->parentWidget() == control)) return;
    Press(Qt::Key_Tab);
  }
  throw std::runtime_error("Tab never reached " + control->objectName().toStdString());
}

void PickFromList(QComboBox* field, int row) {
  QStyleOptionComboBox option;
  option.initFrom(field);
  option.editable = field->isEditable();
  option.subControls = QStyle::SC_All;
  // The arrow's place depends on the style and on whether the field is editable, so the style is
  // asked for it. A click elsewhere on an editable field need not open the list.
  const QRect arrow = field->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, field);
  QTest::mouseClick(field, Qt::LeftButton, Qt::NoModifier, arrow.center());
  QAbstractItemView* list = OpenList(field);
  const QModelIndex entry = list->model()->index(row, 0);
  // An entry outside the visible part has to be scrolled in before its rectangle is used as a
  // target for the mouse.
  list->scrollTo(entry);
  // The hand moves onto the entry, taking longer than a double click (Qt takes a release within
  // that time of the opening press for the end of the press itself), and clicks. The events go
  // through the list's window, as the window system delivers them; the list takes a click only
  // after the mouse has moved over it, and a move to where the mouse already is gets lost.
  QWidget* popup = list->window();
  const QPoint at = list->viewport()->mapTo(popup, list->visualRect(entry).center());
  // Stays within the entry but off its centre, so that the next move is a real one. In an entry 20
  // pixels high this lands 9 pixels above the centre.
  QTest::mouseMove(popup->windowHandle(), at - QPoint(0, list->visualRect(entry).height() / 2 - 1));
  QTest::mouseMove(popup->windowHandle(), at);
  QTest::qWait(QApplication::doubleClickInterval() + 10);
  QTest::mouseClick(popup->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
  AwaitClosed(field);
}

void PickFromListByKeyboard(QComboBox* field, int row) {
  ClickInto(field);
  Press(Qt::Key_Down, Qt::AltModifier);
  QAbstractItemView* list = OpenList(field);
  // The list opens on the field's current entry, so the steps are counted from there, and only one
  // of the two loops runs: from row 3 to row 1 it is Up twice.
  int at = list->currentIndex().isValid() ? list->currentIndex().row() : 0;
  for (; at < row; ++at) Press(Qt::Key_Down);
  for (; at > row; --at) Press(Qt::Key_Up);
  Press(Qt::Key_Return);
  AwaitClosed(field);
}

void Wheel(QWidget* control, int notches) {
  const QPointF at = QRectF(control->rect()).center();
  QWheelEvent wheel(at, control->mapToGlobal(at), QPoint(), QPoint(0, notches * QWheelEvent::DefaultDeltasPerStep),
                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  // Delivered synchronously, so the control has handled the turn when this returns.
  QApplication::sendEvent(control, &wheel);
}

std::vector<Shown> ShownBy(QWidget* control) {
  const QPoint at = control->pos();
  const QRect box = control->geometry();
  QStyle* style = control->style();
  const QFontMetrics& metrics = control->fontMetrics();
  const auto textIn = [&](const QString& text, Qt::Alignment alignment, const QRect& room) {
    // The size is that of the whole text, without the ampersand that marks a mnemonic, and is not
    // limited to the room. A text 80 wide centred in a room 60 wide sticks out 10 on each side,
    // which shows that it is cut off.
    const QSize size = metrics.size(Qt::TextShowMnemonic, text);
    // Layout rectangles are relative to the control; adding its position turns (2, 3) in a control
    // at (30, 40) into (32, 43). These are window coordinates only for direct children of the
    // window.
    return Shown{QStyle::alignedRect(control->layoutDirection(), alignment, size, room).translated(at), room.translated(at)};
  };
  if (auto* label = qobject_cast<QLabel*>(control)) {
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    if (label->frameShape() == QFrame::NoFrame) return {textIn(label->text(), label->alignment(), room)};
    return {{box, box}, textIn(label->text(), label->alignment(), room)};
  }
  if (auto* choice = qobject_cast<QRadioButton*>(control)) {
    QStyleOptionButton option;
    option.initFrom(choice);
    option.text = choice->text();
    const QRect indicator = style->subElementRect(QStyle::SE_RadioButtonIndicator, &option, choice);
    const QRect room = style->subElementRect(QStyle::SE_RadioButtonContents, &option, choice);
    return {{indicator.translated(at), box}, textIn(choice->text(), Qt::AlignLeft | Qt::AlignVCenter, room)};
  }
  if (auto* button = qobject_cast<QPushButton*>(control)) {
    QStyleOptionButton option;
    // initFrom copies only what widgets have in common, so the text and the auto-default flag,
    // which a style may take into account in its layout, are set by hand.
    option.initFrom(button);
    option.text = button->text();
    if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    return {{box, box}, textIn(button->text(), Qt::AlignCenter, room)};
  }
  return {{box, box}};
}

QRegion UncoveredPart(QWidget* control) {
  QRegion uncovered(control->geometry());
  // A parent's children are kept in stacking order, the lowest first.
  const QObjectList& siblings = control->parentWidget()->children();
  // Starts just after the control itself, so the topmost one keeps its whole area. Children that
  // are not widgets, such as a layout, and hidden ones cover nothing.
  for (qsizetype i = siblings.indexOf(control) + 1; i < siblings.size(); ++i) {
    auto* above = qobject_cast<QWidget*>(siblings[i]);
    if (above != nullptr && above->isVisible()) uncovered -= QRegion(above->geometry());
  }
  return uncovered;
}

}  // namespace obrindel::testing
