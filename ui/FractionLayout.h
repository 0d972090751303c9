#pragma once

#include <QLayout>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <optional>
#include <vector>

namespace obrindel {

// Places each widget at a rectangle given in fractions of the parent's width and height, so the
// whole layout scales with the window. Widgets added later lie above earlier ones.
//
// The smallest size is the one at which every widget has room for its minimum size (its size
// hint, as Qt's layouts take it) in the part of its rectangle that no later widget covers: a
// caption under a field needs its text's width before the field begins. Reckoning it measures
// every widget's text, so it is kept until a font or the style changes, and it is given to the
// window only once the window has been painted, so that it never holds up the window's showing.
class FractionLayout : public QLayout {
 public:
  FractionLayout(QWidget* parent, QSize preferredSize);
  ~FractionLayout() override;

  void AddWidget(QWidget* widget, const QRectF& fraction);

  void addItem(QLayoutItem* item) override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Placed {
    QLayoutItem* item;
    QRectF fraction;
  };
  QRect Uncovered(std::size_t index, const QRect& area) const;
  QSize ShortOfRoom(QSize size) const;
  QSize Reckoned() const;
  // Sets the window's smallest size, a moment from now.
  void LimitWindowSoon();

  std::vector<Placed> placed;
  QSize preferred;
  mutable std::optional<QSize> smallest;  // until a font or the style changes
  bool painted = false;
  bool limitPending = false;
};

}  // namespace obrindel
