#pragma once

#include "window/StatusShown.h"

#include <QColor>
#include <QLabel>
#include <optional>

namespace obrindel {

// What a status update changes besides the text; an attribute left empty stays as it was.
struct StatusStyle {
  std::optional<int> pointSize;
  std::optional<QColor> colour;
  std::optional<Qt::Alignment> alignment;
};

// The look the window's rules give a status, in Qt's terms.
StatusStyle StyleOf(const StatusLook& look);

// The window's status line: plain text in one font family, with a ridge border. Long text wraps;
// all of it can be selected and copied with the mouse and read in the tooltip. Assistive
// technology sees it as a status bar and hears of every change.
class StatusLine : public QLabel {
 public:
  explicit StatusLine(QWidget* parent);

  void Update(const QString& text, const StatusStyle& style = {});
  void Update(const StatusShown& shown);

  // Room for each of the program's own texts on one line, in its own size, whatever the line
  // shows now: a device's long message wraps, and never makes the window larger.
  QSize minimumSizeHint() const override;
};

}  // namespace obrindel
