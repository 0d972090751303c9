#include "ui/DropDown.h"

#include "ui/EntryList.h"

#include <QAbstractItemView>
#include <QFocusEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScopedValueRollback>
#include <QWheelEvent>
#include <stdexcept>
#include <string>

namespace obrindel {

// The text field of a DropDown, which marks the time it spends on a key or on losing the focus.
class DropDown::Field : public QLineEdit {
 public:
  explicit Field(DropDown* owner) : QLineEdit(owner), owner(owner) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    const QScopedValueRollback editing(owner->fieldIsEditing, true);
    QLineEdit::keyPressEvent(event);
  }
  void focusOutEvent(QFocusEvent* event) override {
    const QScopedValueRollback editing(owner->fieldIsEditing, true);
    QLineEdit::focusOutEvent(event);
  }

 private:
  DropDown* owner;
};

// Watches the keys that reach the open list. Qt's list takes a move from no current row to the
// first row, whatever the key: End would pick the first of thousands of devices. The keys that go
// to an end or by a page start from the top of the list instead, as the list shows it.
class DropDown::ListKeys : public QObject {
 public:
  explicit ListKeys(DropDown* owner) : QObject(owner), owner(owner) { owner->view()->installEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Before anything of the drop-down is touched: the list's own events come also while the
    // drop-down is being destroyed, and only key presses while it lives.
    if (event->type() != QEvent::KeyPress) return false;
    QAbstractItemView* list = owner->view();
    if (list->currentIndex().isValid()) return false;
    const QModelIndex top = owner->model()->index(0, owner->modelColumn(), owner->rootModelIndex());
    if (!top.isValid()) return false;
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Home:
      case Qt::Key_PageUp:
        // Both end at the top row: chosen here, as the list's own move from it would be no move and
        // leave it unselected.
        list->selectionModel()->setCurrentIndex(top, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        return true;
      case Qt::Key_End:
      case Qt::Key_PageDown:
        // The row the list moves from, not yet selected: the list's own move selects where it ends.
        list->selectionModel()->setCurrentIndex(top, QItemSelectionModel::NoUpdate);
        return false;
      default:
        return false;
    }
  }

 private:
  DropDown* owner;
};

DropDown::DropDown(QWidget* parent) : QComboBox(parent), entries(new EntryList(this)) {
  setLineEdit(new Field(this));  // which makes the drop-down editable
  setModel(entries);
  setInsertPolicy(QComboBox::NoInsert);
  // Completion would rewrite what the user types into a listed entry.
  setCompleter(nullptr);
  // The wheel does nothing here (wheelEvent), so it takes no focus either.
  setFocusPolicy(Qt::StrongFocus);
  // At its smallest the field shows a few characters, enough for a port name, and longer text
  // scrolls; left to its entries, the smallest width would follow the longest one, and a long
  // host name in the list would make the whole window larger.
  setMinimumContentsLength(8);
  // Rows of one height let the list open at once, however many thousand entries it holds.
  if (auto* list = qobject_cast<QListView*>(view())) list->setUniformItemSizes(true);
  new ListKeys(this);
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (!fieldIsEditing) emit Picked(index);
  });
}

void DropDown::ReplaceList(const QStringList& replacement) { entries->Replace(replacement); }

void DropDown::AppendToList(const QStringList& more) { entries->Append(more); }

void DropDown::SelectEntry(int index) {
  if (index < 0 || index >= count()) {
    throw std::out_of_range("no entry " + std::to_string(index) + " in a list of " + std::to_string(count()));
  }
  setCurrentIndex(index);
  setEditText(itemText(index));
}

QString DropDown::Text() const { return currentText(); }

// Straight from the entries, where QComboBox::findText would ask the model for each one in turn:
// a list of 65,536 names is looked through at each key, and each time the list opens.
int DropDown::CurrentIndex() const { return entries->IndexOf(Text()); }

namespace {

// The step through the list that a key makes on the closed field, as QComboBox has it: Page Up and
// Page Down with any modifier, Up and Down unless Ctrl (the line edit's) or, for Down, Alt (which
// opens the list) is held. 0 for any other key.
int StepOf(const QKeyEvent& event) {
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  switch (event.key()) {
    case Qt::Key_Up:
      return modifiers & Qt::ControlModifier ? 0 : -1;
    case Qt::Key_Down:
      return modifiers & (Qt::AltModifier | Qt::ControlModifier) ? 0 : 1;
    case Qt::Key_PageUp:
      return -1;
    case Qt::Key_PageDown:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

void DropDown::keyPressEvent(QKeyEvent* event) {
  const int step = StepOf(*event);
  if (step == 0) {
    QComboBox::keyPressEvent(event);
    return;
  }
  // QComboBox steps from the entry picked last, which may lie elsewhere than the entry the field
  // shows: after a typed text, or after the list was replaced. The step is taken from what the
  // user sees; from a text that is no entry, only a step down goes anywhere, to the first entry.
  event->accept();
  const int shown = CurrentIndex();
  const int next = shown < 0 ? (step > 0 ? 0 : -1) : shown + step;
  if (next < 0 || next >= count()) return;
  SelectEntry(next);
  emit activated(next);
  emit textActivated(itemText(next));
}

void DropDown::wheelEvent(QWheelEvent* event) { event->ignore(); }

void DropDown::showPopup() {
  QComboBox::showPopup();
  // QComboBox opens the list at the entry picked last, which may lie elsewhere than the one the
  // field shows, as for the keys on the closed field.
  const QModelIndex shown = model()->index(CurrentIndex(), modelColumn(), rootModelIndex());
  view()->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  if (shown.isValid()) {
    view()->scrollTo(shown, QAbstractItemView::PositionAtCenter);
  } else {
    view()->scrollToTop();
  }
}

}  // namespace obrindel
