/*
 * Checks where a window's direct children stand and whether what they draw is whole, and supplies
 * the small helpers for captions, glyphs and rectangles. Positions come from each control's
 * geometry; what is drawn comes from ShownBy() and UncoveredPart(), compared in the same
 * coordinates. The layout checks use EXPECT macros, so one run reports every misplaced control
 * with the window's size instead of stopping at the first.
 */
#include "tests/support/WindowLayout.h"

#include "tests/support/Gui.h"

#include <QAbstractButton>
#include <QGlyphRun>
#include <QLabel>
#include <QRawFont>
#include <QTextLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace obrindel::testing {

QString CaptionOf(QWidget* control) {
  if (auto* label = qobject_cast<QLabel*>(control)) return label->text();
  if (auto* button = qobject_cast<QAbstractButton*>(control)) return button->text();
  return QString();
}

::testing::AssertionResult HasGlyphs(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  const QList<QGlyphRun> runs = layout.glyphRuns();
  // Qt splits the text into runs by the font used, fallbacks included, so each run is checked
  // against its own font.
  for (const QGlyphRun& run : runs) {
    // Glyph 0 is the font's "missing glyph", usually an empty box.
    if (run.glyphIndexes().contains(0)) {
      return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" has no glyphs in "
                                           << run.rawFont().familyName().toStdString();
    }
  }
  // Without this, text that yields no runs would pass, since the loop has nothing to reject.
  if (runs.isEmpty()) return ::testing::AssertionFailure() << "\"" << text.toStdString() << "\" draws nothing";
  return ::testing::AssertionSuccess();
}

std::string Describe(const QRect& rect) {
  return std::to_string(rect.x()) + "," + std::to_string(rect.y()) + " " + std::to_string(rect.width()) + "x" +
         std::to_string(rect.height());
}

// Direct children only: widgets nested inside a control, such as a combo box's line edit, do not
// count as controls.
QList<QWidget*> ControlsOf(QWidget* window) { return window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly); }

namespace {

// The controls of each row, as a person reads them: the caption, what it names, and the button
// at the row's end.
const std::vector<std::vector<const char*>> kRows = {
    {"dILabel", "deviceIps", "dfBt"},
    {"netNameLabel", "netName", "queryBtn"},
    {"netModeLabel", "netMode", "setBtn"},
    {"hardwareLabel", "hardwareCheckSumOpen", "hardwareCheckSumClose"},
};

}  // namespace

void ExpectReadsInOrder(QWidget* window) {
  const std::string size = std::to_string(window->width()) + "x" + std::to_string(window->height());
  const auto at = [&](const char* name) { return Find<QWidget>(window, name)->geometry(); };
  for (QWidget* control : ControlsOf(window)) {
    EXPECT_TRUE(window->rect().contains(control->geometry()))
        << control->objectName().toStdString() << " at " << Describe(control->geometry()) << " in " << size;
  }
  // Starts at -1 so that a first row at the very top, y = 0, still counts as below it.
  int rowBottom = -1;
  for (const auto& row : kRows) {
    // Measures the drawn words rather than the label's box, which can be wider. front() needs the
    // caption to show something.
    const QRect captionText = ShownBy(Find<QWidget>(window, row[0])).front().drawn;
    EXPECT_LT(captionText.right(), at(row[1]).left()) << row[0] << " ends right of " << row[1] << " in " << size;
    for (const char* name : row) {
      EXPECT_GT(at(name).top(), rowBottom) << name << " is not below the row before, in " << size;
      for (const char* other : row) {
        // The x is the control's own left edge, so only the height decides: a control spanning y
        // 40 to 69 accepts a neighbour centred at 55 and rejects one at 75. Each pair is tried
        // both ways round.
        EXPECT_TRUE(at(name).contains(QPoint(at(name).left(), at(other).center().y())))
            << name << " is not level with " << other << " in " << size;
      }
    }
    // Raised only after the whole row was checked, and to its lowest edge: bottoms of 69, 71 and
    // 68 require the next row to start at 72 or lower down.
    for (const char* name : row) rowBottom = std::max(rowBottom, at(name).bottom());
  }
  // Every button is held against every listed field, not just its row's, so the buttons stand
  // clear of the widest one.
  for (const char* button : {"dfBt", "queryBtn", "setBtn"}) {
    for (const char* field : {"deviceIps", "netName", "netMode", "hardwareCheckSumClose"}) {
      EXPECT_GT(at(button).left(), at(field).right()) << button << " is not right of " << field << " in " << size;
    }
  }
  const QRect status = at("msgLabel");
  for (QWidget* control : ControlsOf(window)) {
    if (control->objectName() == QStringLiteral("msgLabel")) continue;
    EXPECT_GT(status.top(), control->geometry().bottom()) << control->objectName().toStdString() << " in " << size;
    EXPECT_GT(status.width(), control->width()) << control->objectName().toStdString() << " in " << size;
  }
}

void ExpectNothingClippedOrOverlapping(QWidget* window) {
  const std::string size = std::to_string(window->width()) + "x" + std::to_string(window->height());
  std::vector<std::pair<std::string, QRect>> drawn;
  for (QWidget* control : ControlsOf(window)) {
    const std::string name = control->objectName().toStdString();
    const QRegion uncovered = UncoveredPart(control);
    for (const Shown& shown : ShownBy(control)) {
      EXPECT_TRUE(shown.room.contains(shown.drawn))
          << name << " cuts off what it shows at " << Describe(shown.drawn) << " to " << Describe(shown.room) << " in " << size;
      // What remains after the subtraction is the drawn area that something hides; it has to be
      // empty.
      EXPECT_TRUE((QRegion(shown.drawn) - uncovered).isEmpty())
          << "another control covers what " << name << " shows at " << Describe(shown.drawn) << " in " << size;
      drawn.emplace_back(name, shown.drawn);
    }
  }
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    for (std::size_t j = i + 1; j < drawn.size(); ++j) {
      // Parts of one control may overlap each other. They are matched by object name, so two
      // controls are compared only if their names differ.
      if (drawn[i].first == drawn[j].first) continue;
      EXPECT_FALSE(drawn[i].second.intersects(drawn[j].second))
          << drawn[i].first << " at " << Describe(drawn[i].second) << " overlaps " << drawn[j].first << " at "
          << Describe(drawn[j].second) << " in " << size;
    }
  }
}

}  // namespace obrindel::testing
