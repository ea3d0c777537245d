/*
 * Shows an image's header cards as list rows and lets the user change, delete, insert and copy
 * them. Each edit reads the rows into a vector with Lines, hands the vector to a card-list helper,
 * rebuilds the list with SetLines and reselects a row. selectedIndex and cardText carry the
 * current row and its text between these steps. The list is written back into the image only by
 * Ok, through WriteBackHeaderCards, and Cancel drops it. Rows are converted as Latin-1 in both
 * directions.
 */
#include "app/ui/settings/fits_header_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/core/header_card_list.h"
#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"
#include "image/coord_text.h"
#include "platform/message_service.h"

namespace velmora::app {

FitsHeaderDialog::FitsHeaderDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("FITS Header");
  auto* layout = new QVBoxLayout(this);
  cardList = new QListWidget(this);
  cardList->setObjectName("cardList");
  cardList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  cardList->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  layout->addWidget(cardList, 1);
  auto* editRow = new QHBoxLayout;
  modifyButton = MakeButton(this, "modifyButton", "Modify Key");
  cardEdit = new QLineEdit(this);
  cardEdit->setObjectName("cardEdit");
  editRow->addWidget(modifyButton);
  editRow->addWidget(cardEdit, 1);
  layout->addLayout(editRow);
  auto* buttons = new QHBoxLayout;
  copyButton = MakeButton(this, "copyButton", "Copy Header to Clipboard");
  deleteButton = MakeButton(this, "deleteButton", "Delete Key");
  insertButton = MakeButton(this, "insertButton", "Insert New Key");
  okButton = MakeButton(this, "okButton", "Ok");
  cancelButton = MakeButton(this, "cancelButton", "Cancel");
  for (QPushButton* button : {copyButton, deleteButton, insertButton, okButton, cancelButton}) {
    buttons->addWidget(button);
  }
  layout->addLayout(buttons);
  resize(760, 480);

  // The field shows upper case, as FITS keywords are.
  connect(cardEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
    // setText moves the cursor to the end, so the caret is saved and restored; setText does not
    // emit textEdited, so this handler does not run again.
    const QString upper = text.toUpper();
    if (upper != text) {
      const int caret = cardEdit->cursorPosition();
      cardEdit->setText(upper);
      cardEdit->setCursorPosition(caret);
    }
  });
  // Entering the field shows the selected card again.
  cardEdit->installEventFilter(this);
  connect(cardList, &QListWidget::currentRowChanged, this, [this](int row) {
    // A row of -1 comes when the list has no current row; selectedIndex then keeps its last value.
    if (row < 0) return;
    selectedIndex = row;
    ShowLine(row);
  });
  connect(modifyButton, &QPushButton::clicked, this, [this] { OnModify(); });
  connect(deleteButton, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(insertButton, &QPushButton::clicked, this, [this] { OnInsert(); });
  connect(copyButton, &QPushButton::clicked, this, [this] { OnCopy(); });
  connect(okButton, &QPushButton::clicked, this, [this] { OnOk(); });
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

bool FitsHeaderDialog::eventFilter(QObject* watched, QEvent* event) {
  // Text typed in the field but not yet applied is replaced with the selected row on focus-in; the
  // event still goes on to the base class, so the field gets focus normally.
  if (watched == cardEdit && event->type() == QEvent::FocusIn) ShowLine(selectedIndex);
  return QDialog::eventFilter(watched, event);
}

int FitsHeaderDialog::exec() {
  OnInitDialog();
  return QDialog::exec();
}

void FitsHeaderDialog::OnInitDialog() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPixelSize(16);
  cardList->setFont(font);
  // Without an image the list starts empty, and ShowLine(0) below then does nothing.
  SetLines(headerImage ? HeaderCardList(*headerImage) : std::vector<std::string>{});
  selectedIndex = 0;
  ShowLine(0);
}

std::vector<std::string> FitsHeaderDialog::Lines() const {
  std::vector<std::string> lines;
  for (int i = 0; i < cardList->count(); ++i) {
    // toLatin1 turns any character outside Latin-1 into '?', so the vector holds one byte per
    // character.
    lines.push_back(cardList->item(i)->text().toLatin1().toStdString());
  }
  return lines;
}

void FitsHeaderDialog::SetLines(const std::vector<std::string>& lines) {
  // Signals are blocked so that clearing and refilling do not emit currentRowChanged and move
  // selectedIndex; every caller sets the row afterwards.
  const QSignalBlocker quiet(cardList);
  cardList->clear();
  for (const std::string& line : lines) cardList->addItem(QString::fromLatin1(line));
}

void FitsHeaderDialog::ShowLine(int index) {
  if (index < 0 || index >= cardList->count()) return;
  cardText = cardList->item(index)->text().toLatin1().toStdString();
  cardEdit->setText(QString::fromLatin1(cardText));
}

void FitsHeaderDialog::OnModify() {
  if (!headerImage) return;
  cardText = cardEdit->text().toLatin1().toStdString();
  std::vector<std::string> lines = Lines();
  std::string edited = cardText;
  try {
    // Only a Replaced outcome rebuilds the list; any other outcome leaves the rows, the selection
    // and cardText as they were.
    if (ModifyCard(lines, selectedIndex, edited, *headerImage) != ModifyOutcome::Replaced) return;
  } catch (const image::TextArgumentError& error) {
    // A coordinate too short to read: the card and the image stay as they were.
    platform::ShowMessage(error.what(), platform::Buttons::Ok, platform::Icon::Error);
    return;
  }
  cardText = edited;
  // SetLines clears the current row, so the index is saved here and set again after the rebuild.
  const int keep = selectedIndex;
  SetLines(lines);
  cardList->setCurrentRow(keep);
  selectedIndex = keep;
  ShowLine(keep);
}

void FitsHeaderDialog::OnDelete() {
  std::vector<std::string> lines = Lines();
  if (!DeleteCard(lines, selectedIndex, cardText)) return;
  SetLines(lines);
  // Keeps the same index unless it fell off the end: deleting row 9 of 10 selects row 8, and
  // deleting the only row gives -1, which clears the selection and shows nothing.
  const int row = std::min(selectedIndex, cardList->count() - 1);
  cardList->setCurrentRow(row);
  selectedIndex = row;
  ShowLine(row);
}

void FitsHeaderDialog::OnInsert() {
  std::vector<std::string> lines = Lines();
  const int row = InsertBlankCard(lines, selectedIndex);
  SetLines(lines);
  cardList->setCurrentRow(row);
  selectedIndex = row;
  ShowLine(row);
}

void FitsHeaderDialog::OnCopy() {
  if (!headerImage) return;
  // The text comes from the image, not from the list, so edits not yet written back by Ok are not
  // copied.
  QApplication::clipboard()->setText(QString::fromLatin1(HeaderClipboardText(*headerImage)));
}

void FitsHeaderDialog::OnOk() {
  if (headerImage) WriteBackHeaderCards(Lines(), *headerImage);
  accept();
}

void RunFileHeaderDialog(image::FitsImage& image, QWidget* parent) {
  FitsHeaderDialog dialog(parent);
  dialog.headerImage = &image;
  dialog.exec();
}

}  // namespace velmora::app
