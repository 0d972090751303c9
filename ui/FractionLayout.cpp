#include "ui/FractionLayout.h"

#include <QWidget>
#include <QWidgetItem>
#include <cmath>

namespace obrindel {

FractionLayout::FractionLayout(QWidget* parent, QSize preferredSize) : QLayout(parent), preferred(preferredSize) {
  setContentsMargins(0, 0, 0, 0);
}

FractionLayout::~FractionLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FractionLayout::AddWidget(QWidget* widget, const QRectF& fraction) {
  addChildWidget(widget);
  placed.push_back({new QWidgetItem(widget), fraction});
  invalidate();
}

void FractionLayout::addItem(QLayoutItem* item) {
  // Only widgets are placed here; anything else added through QLayout would have no place.
  Q_ASSERT(item->widget() != nullptr);
  placed.push_back({item, QRectF(0, 0, 1, 1)});
}

QLayoutItem* FractionLayout::itemAt(int index) const {
  return index >= 0 && index < count() ? placed[static_cast<std::size_t>(index)].item : nullptr;
}

QLayoutItem* FractionLayout::takeAt(int index) {
  if (index < 0 || index >= count()) return nullptr;
  QLayoutItem* item = placed[static_cast<std::size_t>(index)].item;
  placed.erase(placed.begin() + index);
  return item;
}

int FractionLayout::count() const { return static_cast<int>(placed.size()); }

QSize FractionLayout::sizeHint() const { return preferred; }

QSize FractionLayout::minimumSize() const { return {0, 0}; }

void FractionLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  for (const auto& [item, fraction] : placed) {
    // Placed exactly, as the fractions say, whatever size the widget would prefer.
    item->widget()->setGeometry(QRect(rect.x() + static_cast<int>(std::lround(fraction.x() * rect.width())),
                            rect.y() + static_cast<int>(std::lround(fraction.y() * rect.height())),
                            static_cast<int>(std::lround(fraction.width() * rect.width())),
                            static_cast<int>(std::lround(fraction.height() * rect.height()))));
  }
}

}  // namespace obrindel
