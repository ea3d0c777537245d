// Typing a name into a file dialog as a user does, for the tests of the
// program's file dialogs.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>

namespace velmora::testing {

// Types `text` into the focused name box of the active dialog (the dialog
// follows the typing in its list only there), replacing the name proposed,
// and closes the completion list the typing opened, as a user does who
// wants the name as typed. Enter is the caller's.
inline void TypeFileName(QFileDialog& dialog, const QString& text) {
  auto* edit = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  edit->selectAll();
  QTest::keyClicks(edit, text);
  if (edit->completer() && edit->completer()->popup()->isVisible()) {
    QTest::keyClick(edit->completer()->popup(), Qt::Key_Escape);
  }
}

// The name box, for the key that ends the typing.
inline QLineEdit* FileNameBox(QFileDialog& dialog) {
  return dialog.findChild<QLineEdit*>("fileNameEdit");
}

}  // namespace velmora::testing
