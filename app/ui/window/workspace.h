// The workspace behind the image windows: the logo picture (a tile of night
// sky the program draws) tiled and tinted to the workspace colour, with the
// caption in the lower right corner.
#pragma once

#include <QFont>
#include <QImage>
#include <QMdiArea>
#include <QString>

namespace velmora::app {

class Workspace : public QMdiArea {
  Q_OBJECT
 public:
  explicit Workspace(QWidget* parent = nullptr);
  const QString& caption() const { return caption_; }
  bool hasLogo() const { return !logo_.isNull(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFont captionFont_;
  QString caption_;
  QImage logo_;
  QSize lastSize_;
  QSize lastArea_;  // the room the image windows had at the last resize
};

}  // namespace velmora::app
