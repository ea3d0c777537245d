// MaskedLineEdit: an edit field that keeps a fixed mask (dates, times, right
// ascension, declination): typed characters overwrite their position when
// they fit it, literals are skipped, Backspace and Delete leave a prompt.
// The rules are MaskEditText's; this class only forwards keys and changes.
#pragma once

#include <QLineEdit>

#include "app/core/mask_edit_text.h"

namespace velmora::app {

class MaskedLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit MaskedLineEdit(QWidget* parent = nullptr);

  void SetMask(const QString& mask, char prompt = '_');
  void SetMaskedText(const QString& value);
  QString GetUnmaskedText() const;
  const MaskEditText& maskText() const { return text_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void OnTextEdited(const QString& text);
  MaskEditText text_;
};

}  // namespace velmora::app
