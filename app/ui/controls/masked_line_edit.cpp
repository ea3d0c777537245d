/*
 * Bridges a QLineEdit to a MaskEditText, which holds the text and the rules. Each key press first
 * tells the mask whether it was Delete, Backspace or another key, then lets QLineEdit apply it.
 * Each user edit is handed to the mask, whose text replaces the widget's and whose caret, when
 * given, places the cursor. SetMask and SetMaskedText also go through the mask.
 */
#include "app/ui/controls/masked_line_edit.h"

#include <QKeyEvent>

namespace velmora::app {

MaskedLineEdit::MaskedLineEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, &MaskedLineEdit::OnTextEdited);
}

void MaskedLineEdit::SetMask(const QString& mask, char prompt) {
  text_.SetMask(mask.toStdString(), prompt);
  setText(QString::fromStdString(text_.text()));
}

void MaskedLineEdit::SetMaskedText(const QString& value) {
  text_.SetMaskedText(value.toStdString());
  setText(QString::fromStdString(text_.text()));
}

QString MaskedLineEdit::GetUnmaskedText() const {
  return QString::fromStdString(text_.GetUnmaskedText());
}

void MaskedLineEdit::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Delete:
      text_.KeyPressed(MaskEditText::Key::Delete);
      break;
    case Qt::Key_Backspace:
      text_.KeyPressed(MaskEditText::Key::Backspace);
      break;
    default:
      text_.KeyPressed(MaskEditText::Key::Other);
      break;
  }
  // Inside this call QLineEdit emits textEdited, so OnTextEdited already knows which kind of key
  // caused the change.
  QLineEdit::keyPressEvent(event);
}

void MaskedLineEdit::OnTextEdited(const QString& text) {
  // The mask holds single-byte characters; anything else cannot fit it.
  const QByteArray latin = text.toLatin1();
  const std::optional<int> caret = text_.OnTextChanged(cursorPosition(), latin.toStdString());
  const QString masked = QString::fromStdString(text_.text());
  // setText moves the cursor to the end, so the mask's caret is applied after it.
  if (this->text() != masked) setText(masked);
  if (caret) setCursorPosition(*caret);
}

}  // namespace velmora::app
