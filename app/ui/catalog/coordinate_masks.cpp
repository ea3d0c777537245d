#include "app/ui/catalog/coordinate_masks.h"

#include <QSignalBlocker>

namespace velmora::app {

// Setting a mask changes the text; that is no edit of the user's.
void SetRaMask(QLineEdit* edit) {
  const QSignalBlocker block(edit);
  edit->setInputMask("99:99:99.999;_");
}
void SetDecMask(QLineEdit* edit) {
  const QSignalBlocker block(edit);
  edit->setInputMask("#99:99:99.99;_");
}

void SetMaskedText(QLineEdit* edit, const QString& digits) {
  const QSignalBlocker block(edit);
  // The mask places each character in the next input position and shows
  // the prompt where the digits run out.
  edit->setText(digits);
}

}  // namespace velmora::app
