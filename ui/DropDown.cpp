#include "ui/DropDown.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QScopedValueRollback>
#include <QSignalBlocker>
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

DropDown::DropDown(QWidget* parent) : QComboBox(parent) {
  setLineEdit(new Field(this));  // which makes the drop-down editable
  setInsertPolicy(QComboBox::NoInsert);
  // Completion would rewrite what the user types into a listed entry.
  setCompleter(nullptr);
  // The wheel does nothing here (wheelEvent), so it takes no focus either.
  setFocusPolicy(Qt::StrongFocus);
  // Rows of one height let the list open at once, however many thousand entries it holds.
  if (auto* list = qobject_cast<QListView*>(view())) list->setUniformItemSizes(true);
  connect(this, &QComboBox::activated, this, [this] {
    if (!fieldIsEditing) emit Picked();
  });
}

void DropDown::ReplaceList(const QStringList& entries) {
  // Clearing and filling a combo box moves its text; keep the field as the user sees it, and tell
  // nobody of the text that was never the user's.
  const QSignalBlocker quiet(this);
  const QString text = Text();
  clear();
  addItems(entries);
  setEditText(text);
}

void DropDown::AppendToList(const QStringList& entries) {
  const QSignalBlocker quiet(this);
  const QString text = Text();
  addItems(entries);
  setEditText(text);
}

void DropDown::SelectEntry(int index) {
  if (index < 0 || index >= count()) {
    throw std::out_of_range("no entry " + std::to_string(index) + " in a list of " + std::to_string(count()));
  }
  setCurrentIndex(index);
  setEditText(itemText(index));
}

QString DropDown::Text() const { return currentText(); }

int DropDown::CurrentIndex() const { return findText(Text(), Qt::MatchExactly | Qt::MatchCaseSensitive); }

void DropDown::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool down = key == Qt::Key_Down || key == Qt::Key_PageDown;
  const bool up = key == Qt::Key_Up || key == Qt::Key_PageUp;
  if ((down || up) && !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
    // Qt steps from the entry picked last, which may lie elsewhere than the entry the field shows,
    // for instance after the list was replaced. Step from what the user sees.
    const int shown = CurrentIndex();
    if ((shown >= 0 || down) && shown != currentIndex()) {
      const QSignalBlocker quiet(this);
      setCurrentIndex(shown);
    }
  }
  QComboBox::keyPressEvent(event);
}

void DropDown::wheelEvent(QWheelEvent* event) { event->ignore(); }

}  // namespace obrindel
