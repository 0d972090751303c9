#pragma once

#include <QComboBox>
#include <QStringList>

namespace obrindel {

class EntryList;

// An editable drop-down: a text field with an attached list. Typed text never enters the list,
// and replacing or extending the list leaves the field to the user: its text, cursor, selection
// and undo history stay as they were, and no signal tells of any change to them.
//
// Picked(index) tells that the user chose entry `index` from the list: a click on it or Return in the open
// list, or a key that steps through the list on the closed field (Up, Down, Page Up and Page Down,
// also with Shift or Alt; Page Up and Page Down also with Ctrl), which steps from the entry the
// field shows to its neighbour. From a text that is no entry, a step down goes to the first entry
// and a step up does nothing. Ctrl+Up and Ctrl+Down are the text field's; Alt+Down and F4 open the
// list. Nothing else counts: not typing, not Return in the field, not leaving it, and not a
// change that the program makes, even where the field's text then equals an entry. The mouse
// wheel over a closed field does nothing, so that scrolling past it changes no choice.
//
// The list opens at the entry the field shows, from where Up and Down step as on the closed
// field; at none, scrolled to its start, for a text that is no entry, where Up and Down go to the
// first entry. Home, End, Page Up and Page Down in the open list move as in any list: to the first
// entry, to the last, and by a page, from no entry as from the top of the list.
class DropDown : public QComboBox {
  Q_OBJECT

 public:
  explicit DropDown(QWidget* parent);

  void ReplaceList(const QStringList& replacement);
  // Adds `more` at the end of the list.
  void AppendToList(const QStringList& more);
  // Shows entry `index`; throws std::out_of_range when there is none.
  void SelectEntry(int index);
  QString Text() const;
  // The position of the text in the list, or -1 when it matches no entry (typed text counts).
  int CurrentIndex() const;

  void showPopup() override;

 signals:
  void Picked(int index);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  class Field;
  class ListKeys;
  EntryList* entries;
  // Set while the text field handles a key or loses the focus: Qt then takes a text that equals
  // an entry for a choice of it, and this field does not.
  bool fieldIsEditing = false;
};

}  // namespace obrindel
