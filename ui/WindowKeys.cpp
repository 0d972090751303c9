#include "ui/WindowKeys.h"

#include <QKeySequence>
#include <QList>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

namespace obrindel {

void AddWindowKeys(QWidget* window) {
  // Some platforms bind nothing to quitting (and the one the tests run on binds Ctrl+F4 to
  // closing), so Ctrl+Q and Ctrl+W are bound everywhere.
  QList<QKeySequence> closing = QKeySequence::keyBindings(QKeySequence::Quit) + QKeySequence::keyBindings(QKeySequence::Close);
  for (const QKeySequence& keys : {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
    if (!closing.contains(keys)) closing.append(keys);
  }
  auto* shortcut = new QShortcut(window);
  shortcut->setKeys(closing);
  QObject::connect(shortcut, &QShortcut::activated, window, &QWidget::close);

  // Outside a dialog, only an auto-default button takes Return and Enter; no button is the
  // dialog's default, so Return in a field presses nothing.
  for (QPushButton* button : window->findChildren<QPushButton*>()) button->setAutoDefault(true);
}

}  // namespace obrindel
