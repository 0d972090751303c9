#pragma once

#include <QLayout>
#include <QRectF>
#include <QSize>
#include <vector>

namespace obrindel {

// Places each widget at a rectangle given in fractions of the parent's width and height, so the
// whole layout scales with the window. Widgets added later lie above earlier ones.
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

 private:
  struct Placed {
    QLayoutItem* item;
    QRectF fraction;
  };
  std::vector<Placed> placed;
  QSize preferred;
};

}  // namespace obrindel
