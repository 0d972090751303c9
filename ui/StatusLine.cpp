#include "ui/StatusLine.h"

#include "ui/StatusTexts.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPalette>

namespace obrindel {
namespace {

class StatusLineAccessible : public QAccessibleWidget {
 public:
  explicit StatusLineAccessible(StatusLine* line) : QAccessibleWidget(line, QAccessible::StatusBar) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name || kind == QAccessible::Value) return static_cast<QLabel*>(widget())->text();
    // The tooltip repeats the text in markup, which a screen reader would read out tag by tag.
    if (kind == QAccessible::Description) return QString();
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* StatusLineInterface(const QString& className, QObject* object) {
  auto* line = dynamic_cast<StatusLine*>(object);
  if (line == nullptr || className != QLatin1String(line->metaObject()->className())) return nullptr;
  return new StatusLineAccessible(line);
}

// A tooltip that shows `text` as it is: Qt would read text that looks like markup as markup.
QString PlainToolTip(const QString& text) {
  if (text.isEmpty()) return text;
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {
  QAccessible::installFactory(StatusLineInterface);  // once: Qt keeps each factory once
  // A device's message must never be read as markup.
  setTextFormat(Qt::PlainText);
  setWordWrap(true);
  // Selectable by mouse only: the keyboard's Tab order stays on the controls.
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setFrameStyle(QFrame::Box | QFrame::Raised);
  setLineWidth(1);
  setMidLineWidth(1);
  QFont family = font();
  family.setFamily(QStringLiteral("华文新魏"));
  setFont(family);
}

StatusStyle StyleOf(const StatusLook& look) {
  StatusStyle style;
  style.pointSize = look.pointSize;
  if (look.colour) style.colour = QColor(look.colour->red, look.colour->green, look.colour->blue);
  if (look.alignment) {
    switch (*look.alignment) {
      case StatusAlignment::kCentre:
        style.alignment = Qt::AlignCenter;
        break;
    }
  }
  return style;
}

void StatusLine::Update(const QString& text, const StatusStyle& style) {
  setText(text);
  setToolTip(PlainToolTip(text));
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

void StatusLine::Update(const StatusShown& shown) { Update(QString::fromStdString(shown.text), StyleOf(shown.look)); }

QSize StatusLine::minimumSizeHint() const {
  QSize text(0, 0);
  for (const StatusText* status : kStatusTexts) {
    QFont sized = font();
    if (status->look.pointSize) sized.setPointSize(*status->look.pointSize);
    const QFontMetrics metrics(sized);
    // A framed label indents its text by half an "x" on the side it is aligned to.
    const QSize indent(metrics.horizontalAdvance(QLatin1Char('x')) / 2, 0);
    text = text.expandedTo(metrics.size(Qt::TextSingleLine, TextOf(*status)) + indent);
  }
  // The frame and the margins around the text.
  return text + (rect().size() - contentsRect().size()) + QSize(2 * margin(), 2 * margin());
}

}  // namespace obrindel
