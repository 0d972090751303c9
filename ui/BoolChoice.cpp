/*
 * Stores a boolean as the checked button's id, 1 or 0.
 */
#include "ui/BoolChoice.h"

namespace obrindel {

BoolChoice::BoolChoice(QRadioButton* trueButton, QRadioButton* falseButton, bool initial)
    : QButtonGroup(trueButton->parent()) {
  addButton(trueButton, 1);
  addButton(falseButton, 0);
  // Set looks buttons up by id, so both are added first.
  Set(initial);
}

bool BoolChoice::Get() const { return checkedId() == 1; }

void BoolChoice::Set(bool value) { button(value ? 1 : 0)->setChecked(true); }

}  // namespace obrindel
