#pragma once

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

// The window's status line: plain text in one font family, with a ridge border. Long text wraps;
// all of it can be selected and copied with the mouse and read in the tooltip. Assistive
// technology sees it as a status bar and hears of every change.
class StatusLine : public QLabel {
 public:
  explicit StatusLine(QWidget* parent);

  // A new text, which is about nothing in particular until MarkAbout says otherwise.
  void Update(const QString& text, const StatusStyle& style = {});
  // The text shown now is about `shownAbout` (the device a verdict came from, say).
  void MarkAbout(const QString& shownAbout);
  // Clears the text, and only the text, when it is about another subject than `shown`: a verdict
  // on one device must not stand beside another.
  void ClearUnlessAbout(const QString& shown);

  // Room for each of the program's own texts on one line, in its own size, whatever the line
  // shows now: a device's long message wraps, and never makes the window larger.
  QSize minimumSizeHint() const override;

 private:
  std::optional<QString> subject;  // what the text shown is about, if anything
};

}  // namespace obrindel
