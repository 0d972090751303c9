#include "ui/StatusLine.h"

#include <QPalette>

namespace obrindel {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
  // A device's message must never be read as markup.
  setTextFormat(Qt::PlainText);
  setFrameStyle(QFrame::Box | QFrame::Raised);
  setLineWidth(1);
  setMidLineWidth(1);
  QFont family = font();
  family.setFamily(QStringLiteral("华文新魏"));
  setFont(family);
}

void StatusLine::Update(const QString& text, const StatusStyle& style) {
  setText(text);
  if (style.pointSize) {
    QFont sized = font();
    sized.setPointSize(*style.pointSize);
    setFont(sized);
  }
  if (style.colour) {
    QPalette coloured = palette();
    coloured.setColor(QPalette::WindowText, *style.colour);
    setPalette(coloured);
  }
  if (style.alignment) setAlignment(*style.alignment);
}

}  // namespace obrindel
