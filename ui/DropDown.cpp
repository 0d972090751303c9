#include "ui/DropDown.h"

#include <QLineEdit>
#include <stdexcept>
#include <string>

namespace obrindel {

DropDown::DropDown(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  // Completion would rewrite what the user types into a listed entry.
  setCompleter(nullptr);
}

void DropDown::ReplaceList(const QStringList& entries) {
  // Clearing and filling a combo box moves its text; keep the field as the user sees it.
  const QString text = Text();
  clear();
  addItems(entries);
  setEditText(text);
}

void DropDown::AppendToList(const QStringList& entries) {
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

}  // namespace obrindel
