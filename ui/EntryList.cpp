#include "ui/EntryList.h"

namespace obrindel {

EntryList::EntryList(QObject* parent) : QAbstractListModel(parent) {}

void EntryList::Replace(QStringList replacement) {
  emit layoutAboutToBeChanged();
  entries = std::move(replacement);
  // No entry of the old list is any of the new one, even where the texts are alike.
  const QModelIndexList held = persistentIndexList();
  changePersistentIndexList(held, QModelIndexList(held.size()));
  emit layoutChanged();
}

void EntryList::Append(const QStringList& more) {
  if (more.isEmpty()) return;
  if (entries.isEmpty()) {
    Replace(more);
    return;
  }
  const auto first = static_cast<int>(entries.size());
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(more.size()) - 1);
  entries.append(more);
  endInsertRows();
}

int EntryList::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries.size());
}

QVariant EntryList::data(const QModelIndex& index, int role) const {
  // QComboBox asks for the text of no entry too, when it has none current.
  if (!index.isValid() || index.row() >= entries.size() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
  return entries.at(index.row());
}

}  // namespace obrindel
