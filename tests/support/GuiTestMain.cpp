#include <QApplication>
#include <QStyleHints>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  QApplication application(argc, argv);
  // A quick hand: the tests' clicks on an opened list wait this long (see PickFromList).
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(100);
  return RUN_ALL_TESTS();
}
