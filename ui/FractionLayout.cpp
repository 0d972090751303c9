#include "ui/FractionLayout.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWidgetItem>
#include <cmath>
#include <cstdint>

namespace obrindel {
namespace {

int Scaled(double fraction, int length) { return static_cast<int>(std::lround(fraction * length)); }

QRect Place(const QRectF& fraction, const QRect& area) {
  return QRect(area.x() + Scaled(fraction.x(), area.width()), area.y() + Scaled(fraction.y(), area.height()),
               Scaled(fraction.width(), area.width()), Scaled(fraction.height(), area.height()));
}

std::int64_t Area(const QRect& rect) {
  return rect.isEmpty() ? 0 : std::int64_t{rect.width()} * rect.height();
}

// The length that gives about `need` pixels to a part `part` pixels long out of `whole`, rounded
// down: rounding places to whole pixels can take a pixel off at the real size, or give one.
int LengthFor(int need, int part, int whole) {
  return static_cast<int>(std::floor(static_cast<double>(need) * whole / part));
}

}  // namespace

FractionLayout::FractionLayout(QWidget* parent, QSize preferredSize) : QLayout(parent), preferred(preferredSize) {
  setContentsMargins(0, 0, 0, 0);
  // The window's smallest size is set here, once it has been painted, not by Qt's layout as it shows.
  setSizeConstraint(QLayout::SetNoConstraint);
  parent->installEventFilter(this);
}

FractionLayout::~FractionLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FractionLayout::AddWidget(QWidget* widget, const QRectF& fraction) {
  addChildWidget(widget);
  placed.push_back({new QWidgetItem(widget), fraction});
  smallest.reset();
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

QSize FractionLayout::sizeHint() const { return preferred.expandedTo(minimumSize()); }

// The part of widget `index`'s place in `area` that no later widget covers, kept as the largest
// rectangle at its top left corner, where captions and radio buttons begin their text: a later
// widget cuts it off at its own left or top edge, whichever leaves more.
QRect FractionLayout::Uncovered(std::size_t index, const QRect& area) const {
  QRect uncovered = Place(placed[index].fraction, area);
  for (std::size_t later = index + 1; later < placed.size(); ++later) {
    if (placed[later].item->isEmpty()) continue;
    const QRect above = Place(placed[later].fraction, area);
    if (!uncovered.intersects(above)) continue;
    QRect leftOfIt = uncovered;
    leftOfIt.setRight(above.left() - 1);
    QRect overIt = uncovered;
    overIt.setBottom(above.top() - 1);
    uncovered = Area(leftOfIt) >= Area(overIt) ? leftOfIt : overIt;
  }
  return uncovered;
}

// How many pixels of width and of height the layout lacks at `size` for some widget's minimum:
// 0 where every widget has room.
QSize FractionLayout::ShortOfRoom(QSize size) const {
  QSize shortOf(0, 0);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const QRect room = Uncovered(i, QRect(QPoint(0, 0), size));
    if (placed[i].item->isEmpty() || room.isEmpty()) continue;
    shortOf = shortOf.expandedTo(placed[i].item->minimumSize() - room.size());
  }
  return shortOf;
}

QSize FractionLayout::minimumSize() const {
  if (!smallest) smallest = Reckoned();
  return *smallest;
}

bool FractionLayout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    switch (event->type()) {
      case QEvent::Paint:
        if (!painted) {
          painted = true;
          LimitWindowSoon();
        }
        break;
      case QEvent::FontChange:
      case QEvent::StyleChange:
        smallest.reset();
        if (painted) LimitWindowSoon();
        break;
      default:
        break;
    }
  }
  return QLayout::eventFilter(watched, event);
}

void FractionLayout::LimitWindowSoon() {
  if (limitPending) return;
  limitPending = true;
  QTimer::singleShot(0, this, [this] {
    limitPending = false;
    if (QWidget* window = parentWidget()) window->setMinimumSize(minimumSize());
  });
}

QSize FractionLayout::Reckoned() const {
  // A first reckoning on a large area, where whole pixels hardly count, and then the last pixels
  // that placing the widgets at whole pixels asks for at the real size.
  constexpr int kFine = 1 << 20;
  const QRect fine(0, 0, kFine, kFine);
  QSize least(0, 0);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const QRect room = Uncovered(i, fine);
    if (placed[i].item->isEmpty() || room.isEmpty()) continue;  // hidden, or wholly covered
    const QSize need = placed[i].item->minimumSize();
    least = least.expandedTo(
        QSize(LengthFor(need.width(), room.width(), kFine), LengthFor(need.height(), room.height(), kFine)));
  }
  for (int tries = 0; tries < 8; ++tries) {
    const QSize shortOf = ShortOfRoom(least);
    if (shortOf.isNull()) break;
    least += shortOf;
  }
  const QMargins margins = contentsMargins();
  return least + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

void FractionLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = contentsRect();
  for (const auto& [item, fraction] : placed) {
    // Placed exactly, as the fractions say, whatever size the widget would prefer.
    item->widget()->setGeometry(Place(fraction, area));
  }
}

}  // namespace obrindel
