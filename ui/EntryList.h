#pragma once

#include <QAbstractListModel>
#include <QStringList>

namespace obrindel {

// The entries of a DropDown's list, told to the drop-down in a way that leaves its text field
// alone. QComboBox rewrites the field (its text, cursor, selection and undo history) whenever the
// rows it knows change around its current entry: the current row removed or moved by a removal,
// the whole list reset, and the first rows inserted into an empty list, which it makes its current
// entry. So a whole new list comes as a change of the list's layout, which QComboBox does not
// watch, as a sorting or filtering proxy's rows change; it drops every index held into the old
// list, the drop-down's current entry among them. Entries added to a list that holds some come
// as inserted rows, after every row that may be current.
class EntryList : public QAbstractListModel {
 public:
  explicit EntryList(QObject* parent);

  void Replace(QStringList replacement);
  void Append(const QStringList& more);
  // The row of the first entry that is `text`, or -1.
  int IndexOf(const QString& text) const { return static_cast<int>(entries.indexOf(text)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QStringList entries;
};

}  // namespace obrindel
