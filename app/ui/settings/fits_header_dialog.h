// FitsHeaderDialog: the "FITS Header" dialog. Lists the cards of the header text
// the image keeps; cards can be modified, deleted and inserted, the header
// copied to the clipboard; "Ok" writes the list back into the header text.
#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <string>
#include <vector>

#include "image/fits_image.h"

namespace velmora::app {

class FitsHeaderDialog : public QDialog {
  Q_OBJECT
 public:
  explicit FitsHeaderDialog(QWidget* parent = nullptr);

  image::FitsImage* headerImage = nullptr;
  int selectedIndex = 0;
  std::string cardText;

  int exec() override;
  void OnInitDialog();
  void OnModify();
  void OnDelete();
  void OnInsert();
  void OnCopy();
  void OnOk();

  QListWidget* cardList;      // 1001
  QLineEdit* cardEdit;        // 1113
  QPushButton* modifyButton;  // 1112
  QPushButton* copyButton;    // 1030
  QPushButton* deleteButton;  // 1114
  QPushButton* insertButton;  // 1085
  QPushButton* okButton;      // 1
  QPushButton* cancelButton;  // 1115

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<std::string> Lines() const;
  void SetLines(const std::vector<std::string>& lines);
  void ShowLine(int index);
};

// The document's "File Header" command.
void RunFileHeaderDialog(image::FitsImage& image, QWidget* parent = nullptr);

}  // namespace velmora::app
