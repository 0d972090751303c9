#pragma once

#include <QFont>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>
#include <gtest/gtest.h>
#include <string>

namespace obrindel::testing {

// How a person finds the window's controls laid out, in any language, size and font.

// The window's thirteen controls.
QList<QWidget*> ControlsOf(QWidget* window);
// The words a caption, a radio button or a push button shows; empty for other controls.
QString CaptionOf(QWidget* control);
// Whether `text` shown in `font` is drawn with real glyphs, of that font or of one that Qt falls
// back on, rather than with empty boxes.
::testing::AssertionResult HasGlyphs(const QString& text, const QFont& font);
std::string Describe(const QRect& rect);

// Where a person finds each control: every caption left of what it names and level with it, the
// rows from top to bottom in reading order, the buttons right of the fields, the status line
// under everything and widest, all of it inside the window.
void ExpectReadsInOrder(QWidget* window);
// Whether everything each control shows is whole where a person sees it: inside the room the
// control gives it and not covered by another control, and nothing that one control shows
// overlaps what another shows.
void ExpectNothingClippedOrOverlapping(QWidget* window);

}  // namespace obrindel::testing
