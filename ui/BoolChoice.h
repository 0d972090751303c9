#pragma once

#include <QButtonGroup>
#include <QRadioButton>

namespace obrindel {

// One boolean shown by a pair of radio buttons: picking a button sets it, and setting it from
// code moves the selection, also while the buttons are disabled.
class BoolChoice : public QButtonGroup {
 public:
  BoolChoice(QRadioButton* trueButton, QRadioButton* falseButton, bool initial);

  bool Get() const;
  void Set(bool value);
};

}  // namespace obrindel
