#pragma once

#include <QComboBox>
#include <QStringList>

namespace obrindel {

// An editable drop-down: a text field with an attached list. Typed text never enters the list,
// and replacing the list leaves the text as it was. Only a pick from the list emits activated().
class DropDown : public QComboBox {
 public:
  explicit DropDown(QWidget* parent);

  void ReplaceList(const QStringList& entries);
  // Adds `entries` at the end of the list; the text stays as it was.
  void AppendToList(const QStringList& entries);
  // Shows entry `index`; throws std::out_of_range when there is none.
  void SelectEntry(int index);
  QString Text() const;
  // The position of the text in the list, or -1 when it matches no entry (typed text counts).
  int CurrentIndex() const;
};

}  // namespace obrindel
