#include "app/ui/settings/statistics_dialog.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace velmora::app {

StatisticsDialog::StatisticsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Image Statistics");
  auto* layout = new QVBoxLayout(this);
  auto group = [&](const QString& caption,
                   std::initializer_list<std::pair<const char*, int>> rows) {
    auto* box = new QGroupBox(caption, this);
    auto* grid = new QGridLayout(box);
    int row = 0;
    for (const auto& [label, id] : rows) {
      grid->addWidget(new QLabel(label, box), row, 0);
      auto* edit = new QLineEdit(box);
      edit->setReadOnly(true);
      edit->setObjectName(QString("edit%1").arg(id));
      grid->addWidget(edit, row++, 1);
      edits_.insert(id, edit);
    }
    layout->addWidget(box);
  };
  group("   All Pixel to image", {{"Average", 1282}, {"Sigma", 1283}, {"Average (+-Sigma)", 1288}});
  // The captions name the boxes the values are taken over.
  group("Center ( 100x100 )", {{"Average", 1284}, {"Sigma", 1286}, {"Average (+-Sigma)", 1290}});
  group("Center ( 200x200 )", {{"Average", 1285}, {"Sigma", 1287}, {"Average (+-Sigma)", 1292}});
  group(
      "Rect_Box    ----------------   x,y  ",
      {{"Average", 1294}, {"Sigma", 1295}, {"Average (+-Sigma)", 1296}, {"x", 1297}, {"y", 1298}});
  progress_ = new QProgressBar(this);
  progress_->setObjectName("progress1281");
  progress_->setValue(0);
  layout->addWidget(progress_);
  auto* buttons = new QDialogButtonBox(this);
  recalculation_ = buttons->addButton("Recalculation", QDialogButtonBox::ActionRole);
  recalculation_->setObjectName("button1030");
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  connect(recalculation_, &QPushButton::clicked, this, &StatisticsDialog::OnRecalculation);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

QString StatisticsDialog::Text(int control) const {
  QLineEdit* edit = edits_.value(control, nullptr);
  return edit ? edit->text() : QString();
}

void StatisticsDialog::OnRecalculation() {
  if (!image || !image->HasBuffers()) return;
  RecalculateStatistics(
      *image, selection,
      [this](int control, const std::string& text) {
        if (QLineEdit* edit = edits_.value(control, nullptr)) {
          edit->setText(QString::fromStdString(text));
          edit->repaint();
        }
      },
      [this](int done, int rows) {
        progress_->setRange(0, std::max(rows, 1));
        progress_->setValue(done);
      });
}

}  // namespace velmora::app
