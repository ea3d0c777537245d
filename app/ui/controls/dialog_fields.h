// Texts put into a field without firing its change handler, and read back.
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QObject>
#include <QSignalBlocker>
#include <QString>
#include <QStyle>
#include <algorithm>
#include <string>

namespace velmora::app {

// Puts text into the field when it differs, keeping the caret where it
// was, without the field's change signals.
inline void SetFieldText(QLineEdit* edit, const std::string& text) {
  const QString value = QString::fromStdString(text);
  if (edit->text() == value) return;
  const QSignalBlocker quiet(edit);
  const int caret = edit->cursorPosition();
  edit->setText(value);
  edit->setCursorPosition(std::min(caret, static_cast<int>(value.size())));
}

// As SetFieldText, except for the field being typed in: a field is never
// rewritten under the user's cursor; it shows its corrected text once the
// typing ends (on leaving it, or on OK).
inline void ShowFieldText(QLineEdit* edit, const std::string& text, const QLineEdit* typing) {
  if (edit != typing) SetFieldText(edit, text);
}

// Called first in the destructor of a dialog whose fields report leaving
// them: a dialog destroyed while shown takes the focus from its field when
// its members are gone already, and that report must not reach them.
inline void DisconnectFields(QObject* dialog) {
  for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) edit->disconnect(dialog);
}

inline QString Q(const std::string& text) { return QString::fromStdString(text); }

// Makes the field wide enough to show the widest text it holds whole, with
// its frame and margins.
inline void FitFieldToText(QLineEdit* edit, const QString& widest) {
  const QMargins margins = edit->textMargins();
  const int frame = 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
  // The line edit keeps a few pixels each side of its text besides the frame.
  constexpr int kInnerMargins = 8;
  edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(widest) + margins.left() +
                        margins.right() + frame + kInnerMargins);
}

// The text as the field shows it (an input mask's prompts included).
inline std::string S(const QLineEdit* edit) { return edit->displayText().toStdString(); }

// Replaces the field's text; the field's change handlers do not run.
inline void Put(QLineEdit* edit, const std::string& text) {
  const QSignalBlocker block(edit);
  edit->setText(Q(text));
}

inline void Put(QCheckBox* box, int checked) {
  const QSignalBlocker block(box);
  box->setChecked(checked != 0);
}

}  // namespace velmora::app
