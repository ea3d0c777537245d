// "Image Statistics": mean, sigma and one-sigma clipped mean of the whole
// image, of two boxes around its centre and of the selection, and the
// centroid of the selection, computed on "Recalculation".
#pragma once

#include <QDialog>
#include <QHash>

#include "app/ui/settings/region_statistics.h"

class QLineEdit;
class QProgressBar;
class QPushButton;

namespace velmora::app {

class StatisticsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit StatisticsDialog(QWidget* parent = nullptr);

  image::FitsImage* image = nullptr;
  StatisticsRect selection;

  // The text shown for one value.
  QString Text(StatisticsValue value) const;
  QPushButton* recalculationButton() const { return recalculation_; }

 public slots:
  void OnRecalculation();

 private:
  QHash<StatisticsValue, QLineEdit*> edits_;
  QProgressBar* progress_ = nullptr;
  QPushButton* recalculation_ = nullptr;
};

}  // namespace velmora::app
