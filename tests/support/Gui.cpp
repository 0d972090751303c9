#include "tests/support/Gui.h"

#include <QAbstractItemView>
#include <QLineEdit>

namespace obrindel::testing {

void PickFromList(QComboBox* field, int row) {
  field->showPopup();
  QAbstractItemView* list = field->view();
  if (!WaitFor([&] { return list->isVisible(); })) throw std::runtime_error("the list did not open");
  const QRect entry = list->visualRect(list->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
  if (!WaitFor([&] { return !list->isVisible(); })) throw std::runtime_error("the list did not close");
}

void TypeInto(QComboBox* field, const QString& text) {
  QLineEdit* edit = field->lineEdit();
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  // keyClicks() knows only Latin-1 keys; a key event carrying the text types anything.
  for (const QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

}  // namespace obrindel::testing
