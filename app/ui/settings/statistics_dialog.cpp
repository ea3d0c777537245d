/*
 * Builds a read-only form of labelled fields and fills it when "Recalculation" is pressed. Each
 * field is registered in edits_ under its StatisticsValue key, so both Text and the recalculation
 * callbacks find a field by key rather than by position. The caller sets image and selection
 * before the button is used. OnRecalculation hands the computation to RecalculateStatistics with
 * two callbacks: one writes each finished value into its field, and the other drives the progress
 * bar.
 */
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
#include <tuple>

namespace velmora::app {

StatisticsDialog::StatisticsDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Image Statistics");
  auto* layout = new QVBoxLayout(this);
  // Each tuple gives the row's label, its key and the field's object name. The field is stored in
  // edits_, and QHash::insert replaces any earlier field stored under the same key.
  auto group =
      [&](const QString& caption,
          std::initializer_list<std::tuple<const char*, StatisticsValue, const char*>> rows) {
        auto* box = new QGroupBox(caption, this);
        auto* grid = new QGridLayout(box);
        int row = 0;
        for (const auto& [label, value, name] : rows) {
          grid->addWidget(new QLabel(label, box), row, 0);
          auto* edit = new QLineEdit(box);
          edit->setReadOnly(true);
          edit->setObjectName(name);
          grid->addWidget(edit, row++, 1);
          edits_.insert(value, edit);
        }
        layout->addWidget(box);
      };
  using V = StatisticsValue;
  group("   All Pixel to image", {{"Average", V::kImageMean, "imageMeanText"},
                                  {"Sigma", V::kImageSigma, "imageSigmaText"},
                                  {"Average (+-Sigma)", V::kImageClippedMean, "imageClippedText"}});
  // The captions name the boxes the values are taken over.
  group("Center ( 100x100 )",
        {{"Average", V::kCentre100Mean, "centre100MeanText"},
         {"Sigma", V::kCentre100Sigma, "centre100SigmaText"},
         {"Average (+-Sigma)", V::kCentre100ClippedMean, "centre100ClippedText"}});
  group("Center ( 200x200 )",
        {{"Average", V::kCentre200Mean, "centre200MeanText"},
         {"Sigma", V::kCentre200Sigma, "centre200SigmaText"},
         {"Average (+-Sigma)", V::kCentre200ClippedMean, "centre200ClippedText"}});
  group("Rect_Box    ----------------   x,y  ",
        {{"Average", V::kSelectionMean, "selectionMeanText"},
         {"Sigma", V::kSelectionSigma, "selectionSigmaText"},
         {"Average (+-Sigma)", V::kSelectionClippedMean, "selectionClippedText"},
         {"x", V::kSelectionCentroidX, "centroidXText"},
         {"y", V::kSelectionCentroidY, "centroidYText"}});
  progress_ = new QProgressBar(this);
  progress_->setObjectName("progressBar");
  progress_->setValue(0);
  layout->addWidget(progress_);
  auto* buttons = new QDialogButtonBox(this);
  recalculation_ = buttons->addButton("Recalculation", QDialogButtonBox::ActionRole);
  recalculation_->setObjectName("recalculationButton");
  QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  layout->addWidget(buttons);
  connect(recalculation_, &QPushButton::clicked, this, &StatisticsDialog::OnRecalculation);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

// Gives an empty string for a key that has no field.
QString StatisticsDialog::Text(StatisticsValue value) const {
  QLineEdit* edit = edits_.value(value, nullptr);
  return edit ? edit->text() : QString();
}

void StatisticsDialog::OnRecalculation() {
  // Without an image or its buffers nothing is computed, and the fields keep the text they already
  // had.
  if (!image || !image->HasBuffers()) return;
  RecalculateStatistics(
      *image, selection,
      [this](StatisticsValue value, const std::string& text) {
        // Values that have no field in this form are dropped.
        if (QLineEdit* edit = edits_.value(value, nullptr)) {
          edit->setText(QString::fromStdString(text));
          // repaint() paints at once, so each value appears while the computation is still running
          // rather than only after it returns.
          edit->repaint();
        }
      },
      [this](int done, int rows) {
        // A row count of 0 would give the range 0..0, which QProgressBar shows as a busy bar. With
        // 1 as the floor, the bar shows done out of one instead.
        progress_->setRange(0, std::max(rows, 1));
        progress_->setValue(done);
      });
}

}  // namespace velmora::app
