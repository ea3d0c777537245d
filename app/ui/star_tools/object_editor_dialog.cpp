#include "app/ui/star_tools/object_editor_dialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <cmath>

#include "app/ui/controls/dialog_keys.h"
#include "app/ui/controls/named_controls.h"
#include "app/ui/star_tools/object_legend.h"
#include "app/ui/window/image_document.h"
#include "common/mpc_name.h"
#include "image/coord_text.h"
#include "image/mpc_text.h"
#include "platform/message_service.h"

namespace velmora::app {

namespace {

constexpr double kRadiansPerDegree = 3.14159265358979 / 180;
const QColor kBackground(102, 204, 204);

QString Fmt(const char* format, double value) { return QString::asprintf(format, value); }

}  // namespace

ObjectEditorDialog::ObjectEditorDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Object Editor Parameter");
  QDialog::setObjectName("objectEditorDialog");
  setFixedSize(kViewLeft + kViewWidth + 20, kViewTop + kViewHeight + 60);
  auto edit = [this](const char* name, int x, int y, int w) {
    QLineEdit* e = MakeEdit(this, name);
    e->setGeometry(x, y, w, 22);
    e->installEventFilter(this);
    return e;
  };
  auto button = [this](const char* name, const QString& text, int x, int y, int w) {
    QPushButton* b = MakeButton(this, name, text);
    b->setGeometry(x, y, w, 24);
    return b;
  };
  auto label = [this](const QString& text, int x, int y) {
    auto* l = new QLabel(text, this);
    l->move(x, y);
  };
  label("Object Name", 10, 10);
  name_ = edit("nameEdit", 10, 30, 170);
  hidden_ = edit("hiddenNameEdit", 10, 30, 10);
  hidden_->hide();
  primaryBox_ = new QCheckBox(" Primary Object", this);
  primaryBox_->setObjectName("primaryObjectCheck");
  primaryBox_->setGeometry(10, 58, 170, 22);
  label("Pos x", 10, 88);
  x_ = edit("xEdit", 50, 85, 70);
  button("xLeftButton", "<", 125, 84, 25);
  button("xRightButton", ">", 152, 84, 25);
  label("Pos y", 10, 118);
  y_ = edit("yEdit", 50, 115, 70);
  button("yDownButton", "v", 125, 114, 25);
  button("yUpButton", "^", 152, 114, 25);
  // Width, length and angle: each with its legend picture and its name.
  const auto outlineRow = [&](ObjectLegend kind, const char* legendName, const QString& text,
                              const char* editName, const char* downName, const char* upName,
                              int y) {
    auto* legend = new QLabel(this);
    legend->setObjectName(legendName);
    legend->setPixmap(ObjectLegendPicture(kind));
    legend->setGeometry(8, y - 2, kLegendSize.width(), kLegendSize.height());
    legend->setToolTip(text);
    auto* name = new QLabel(text, this);
    name->setObjectName(QString(editName).replace("Edit", "Label"));
    name->setGeometry(42, y + 2, 40, 18);
    QLineEdit* e = edit(editName, 82, y, 40);
    name->setBuddy(e);
    button(downName, "-", 125, y - 1, 25);
    button(upName, "+", 152, y - 1, 25);
    return e;
  };
  width_ = outlineRow(ObjectLegend::Width, "widthLegend", "Width", "widthEdit", "widthDownButton",
                      "widthUpButton", 150);
  length_ = outlineRow(ObjectLegend::Length, "lengthLegend", "Length", "lengthEdit",
                       "lengthDownButton", "lengthUpButton", 180);
  angle_ = outlineRow(ObjectLegend::Angle, "angleLegend", "Angle", "angleEdit", "angleDownButton",
                      "angleUpButton", 210);
  button("zoomInButton", "Zoom +", 10, 290, 80);
  button("zoomOutButton", "Zoom -", 95, 290, 80);
  button("moreContrastButton", "Contrast +", 10, 318, 80);
  button("lessContrastButton", "Contrast -", 95, 318, 80);
  button("lighterButton", "Lighter", 10, 346, 80);
  button("darkerButton", "Darker", 95, 346, 80);
  button("swapNumberFormatButton", "swap number format", 10, 380, 165);
  const int bottom = kViewTop + kViewHeight + 20;
  auto* add = button("addModifyButton", "Add / Modify", kViewLeft, bottom, 100);
  button("createCsvButton", "Create  cvs file", kViewLeft + 105, bottom, 100);
  button("deleteObjectButton", "Delete Object", kViewLeft + 210, bottom, 100);
  button("abortButton", "Abort", kViewLeft + 315, bottom, 100);
  add->setDefault(false);

  auto on = [this](const char* name, auto handler) {
    connect(findChild<QPushButton*>(name), &QPushButton::clicked, this, handler);
  };
  on("addModifyButton", [this] { OnAddModify(); });
  on("abortButton", [this] { reject(); });
  on("deleteObjectButton", [this] { OnDeleteObject(); });
  on("createCsvButton", [this] { OnCreateCsvFile(); });
  on("swapNumberFormatButton", [this] { OnSwapNumberFormat(); });
  on("xRightButton", [this] { StepX(1); });
  on("xLeftButton", [this] { StepX(-1); });
  on("yUpButton", [this] { StepY(1); });
  on("yDownButton", [this] { StepY(-1); });
  on("widthUpButton", [this] { StepWidth(1); });
  on("widthDownButton", [this] { StepWidth(-1); });
  on("lengthUpButton", [this] { StepLength(1); });
  on("lengthDownButton", [this] { StepLength(-1); });
  on("angleUpButton", [this] { StepAngle(1); });
  on("angleDownButton", [this] { StepAngle(-1); });
  on("zoomInButton", [this] { ZoomInView(); });
  on("zoomOutButton", [this] { ZoomOutView(); });
  auto levels = [this](void (ImageDocument::*command)()) {
    if (!document) return;
    (document->*command)();
    if (document->displayBitmap) view_.palette() = document->displayBitmap->palette();
    DrawOverlay();
  };
  on("moreContrastButton", [levels] { levels(&ImageDocument::OnMoreContrast); });
  on("lessContrastButton", [levels] { levels(&ImageDocument::OnLessContrast); });
  on("lighterButton", [levels] { levels(&ImageDocument::OnLighten); });
  on("darkerButton", [levels] { levels(&ImageDocument::OnDarken); });
  connect(primaryBox_, &QCheckBox::clicked, this, [this] {
    primaryBox_->setChecked(primary != 0);
    OnPrimaryObject();
  });
  new DialogKeys(this, [this](QKeyEvent& key, QWidget*) { return OnKey(key); });
}

ObjectEditorDialog::~ObjectEditorDialog() = default;

int ObjectEditorDialog::exec() {
  OnInitDialog();
  const int result = QDialog::exec();
  return result;
}

void ObjectEditorDialog::OnInitDialog() {
  zoom = document ? document->zoom : 1.0f;
  view_.Resize(kViewWidth, kViewHeight);
  if (document && document->displayBitmap) view_.palette() = document->displayBitmap->palette();
  deleteRequested = 0;
  primaryBox_->setEnabled(primaryLocked != 1);
  xText = Fmt("%6.1f", posX);
  yText = Fmt("%6.1f", posY);
  widthText = Fmt("%6.1f", trailWidth);
  if (trailLength == 0) trailLength = trailWidth;
  lengthText = Fmt("%6.1f", trailLength);
  angleText = Fmt("%6.1f", trailAngle);
  editHasFocus = 0;
  csvRequested = 0;
  startX = posX;
  startY = posY;
  ShowTexts();
  RenderZoomedView();
  DrawOverlay();
}

void ObjectEditorDialog::ReadEdits() {
  objectName = name_->text();
  xText = x_->text();
  yText = y_->text();
  widthText = width_->text();
  lengthText = length_->text();
  angleText = angle_->text();
  primary = primaryBox_->isChecked() ? 1 : 0;
}

void ObjectEditorDialog::ShowTexts() {
  name_->setText(objectName);
  hidden_->setText(hiddenName);
  x_->setText(xText);
  y_->setText(yText);
  width_->setText(widthText);
  length_->setText(lengthText);
  angle_->setText(angleText);
  primaryBox_->setChecked(primary != 0);
}

void ObjectEditorDialog::RenderZoomedView() {
  view_.Resize(kViewWidth, kViewHeight);
  if (!document || !document->displayBitmap) return;
  const image::IndexedBitmap& source = *document->displayBitmap;
  const double ox = startX - (kViewWidth / 2) / zoom + 0.5;
  const double oy = startY - (kViewHeight / 2) / zoom + 0.5;
  for (int i = 0; i < kViewHeight; ++i) {
    const int row = static_cast<int>(i / zoom + oy);
    for (int j = 0; j < kViewWidth; ++j) {
      const int column = static_cast<int>(j / zoom + ox);
      view_.SetIndex(j, i, source.At(column, row));
    }
  }
  update();
}

std::vector<ObjectEditorDialog::Segment> ObjectEditorDialog::ApertureOutline(double cx, double cy,
                                                                             double length,
                                                                             double width,
                                                                             double angleDegrees) {
  std::vector<Segment> segments;
  const double a = angleDegrees * kRadiansPerDegree;
  const double r = width / 2;
  const double h = length / 2 - r;
  const double dx = h * std::cos(a), dy = h * std::sin(a);
  const double e1x = cx - dx, e1y = cy - dy, e2x = cx + dx, e2y = cy + dy;
  auto point = [](double x, double y) {
    return std::pair<int, int>{static_cast<int>(x), static_cast<int>(y)};
  };
  for (int deg = 90; deg < 270; deg += 10) {
    const double u0 = a + deg * kRadiansPerDegree, u1 = a + (deg + 10) * kRadiansPerDegree;
    // Around e1 and, mirrored through the centre, around e2.
    auto p0 = point(e1x + r * std::cos(u0), e1y + r * std::sin(u0));
    auto p1 = point(e1x + r * std::cos(u1), e1y + r * std::sin(u1));
    segments.push_back({p0.first, p0.second, p1.first, p1.second});
    auto q0 = point(e2x - r * std::cos(u0), e2y - r * std::sin(u0));
    auto q1 = point(e2x - r * std::cos(u1), e2y - r * std::sin(u1));
    segments.push_back({q0.first, q0.second, q1.first, q1.second});
  }
  const double nx = -std::sin(a) * r, ny = std::cos(a) * r;
  auto s0 = point(e1x + nx, e1y + ny), s1 = point(e2x + nx, e2y + ny);
  segments.push_back({s0.first, s0.second, s1.first, s1.second});
  auto t0 = point(e1x - nx, e1y - ny), t1 = point(e2x - nx, e2y - ny);
  segments.push_back({t0.first, t0.second, t1.first, t1.second});
  return segments;
}

void ObjectEditorDialog::DrawOverlay() {
  overlay_ = view_;
  const double vx = zoom * (posX - startX) + kViewWidth / 2;
  const double vy = zoom * (posY - startY) + kViewHeight / 2;
  for (const Segment& s :
       ApertureOutline(vx, vy, zoom * trailLength, zoom * trailWidth, trailAngle))
    overlay_.DrawLine(s.x0, s.y0, s.x1, s.y1, image::kColorRed);
  for (const Segment& s :
       ApertureOutline(vx, vy, zoom * trailLength + 2, zoom * trailWidth + 2, trailAngle))
    overlay_.DrawLine(s.x0, s.y0, s.x1, s.y1, image::kColorGreen);
  update();
}

void ObjectEditorDialog::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), kBackground);
  if (!overlay_.empty()) {
    QImage picture(overlay_.width(), overlay_.height(), QImage::Format_Indexed8);
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i)
      colours[i] =
          qRgb(overlay_.palette()[i].red, overlay_.palette()[i].green, overlay_.palette()[i].blue);
    picture.setColorTable(colours);
    for (int row = 0; row < overlay_.height(); ++row)
      std::copy_n(overlay_.bits().data() + static_cast<size_t>(row) * overlay_.width(),
                  overlay_.width(), picture.scanLine(row));
    painter.drawImage(kViewLeft, kViewTop, picture);
  }
  QDialog::paintEvent(event);
}

void ObjectEditorDialog::AfterChange() {
  ShowTexts();
  DrawOverlay();
}

void ObjectEditorDialog::StepX(int sign) {
  ReadEdits();
  const double u = 1.0 / zoom;
  if (sign > 0 ? (posX - startX) * zoom < 1000 : (startX - posX) * zoom <= 1000) {
    posX += sign * u;
    xText = Fmt("%6.1f", posX);
  }
  AfterChange();
}

void ObjectEditorDialog::StepY(int sign) {
  ReadEdits();
  const double u = 1.0 / zoom;
  if (sign > 0 ? (posY - startY) * zoom < 1000 : (startY - posY) * zoom <= 1000) {
    posY += sign * u;
    yText = Fmt("%6.1f", posY);
  }
  AfterChange();
}

void ObjectEditorDialog::StepWidth(int sign) {
  ReadEdits();
  const double width = trailWidth + sign / zoom;
  if (sign > 0 ? width < 100 : width > 2) {
    trailWidth = width;
    widthText = Fmt("%6.1f", trailWidth);
    if (trailWidth > trailLength) {
      trailLength = trailWidth;
      lengthText = Fmt("%6.1f", trailLength);
    }
  }
  AfterChange();
}

void ObjectEditorDialog::StepLength(int sign) {
  ReadEdits();
  if (sign > 0) {
    const double length = trailLength + 1 / zoom;
    if (length < 1000) trailLength = length;
  } else {
    trailLength = std::max(trailWidth, trailLength - 1 / zoom);
  }
  lengthText = Fmt("%6.1f", trailLength);
  AfterChange();
}

void ObjectEditorDialog::StepAngle(int sign) {
  ReadEdits();
  if (sign > 0 ? trailAngle < 90 : trailAngle > -90) {
    trailAngle += sign;
    angleText = Fmt("%+3.0f", trailAngle);
  }
  AfterChange();
}

void ObjectEditorDialog::EditFinished(const QLineEdit* edit) {
  ReadEdits();
  if (edit == x_) {
    const double v = xText.toDouble();
    if ((v - startX) * zoom < 1000) posX = v;
    xText = Fmt("%6.1f", posX);
  } else if (edit == y_) {
    const double v = yText.toDouble();
    if ((v - startY) * zoom < 1000) posY = v;
    yText = Fmt("%6.1f", posY);
  } else if (edit == width_) {
    const double v = widthText.toDouble();
    if (v >= 2 && v <= 100) {
      trailWidth = v;
      if (trailWidth > trailLength) trailLength = trailWidth;
    }
    widthText = Fmt("%6.1f", trailWidth);
    lengthText = Fmt("%6.1f", trailLength);
  } else if (edit == length_) {
    const double v = lengthText.toDouble();
    if (v == 0) {
      trailLength = trailWidth;
    } else if (v >= trailWidth && v <= 1000) {
      trailLength = v;
    }
    lengthText = Fmt("%6.1f", trailLength);
  } else if (edit == angle_) {
    const double v = angleText.toDouble();
    if (v >= -90 && v <= 90) trailAngle = v;
    angleText = Fmt("%6.1f", trailAngle);
  }
  editHasFocus = 0;
  AfterChange();
}

void ObjectEditorDialog::ClickAt(int mx, int my) {
  ReadEdits();
  const int a = mx - kViewLeft - 1;
  const int b = kViewTop + kViewHeight - my;
  if (a < 0 || a > kViewWidth || b < 0 || b > kViewHeight) return;
  posX = (a - kViewWidth / 2) / zoom + startX;
  posY = (b - kViewHeight / 2) / zoom + startY;
  xText = Fmt("%6.1f", posX);
  yText = Fmt("%6.1f", posY);
  ShowTexts();
  RenderZoomedView();
  DrawOverlay();
}

void ObjectEditorDialog::ZoomInView() {
  if (document) {
    document->OnZoomIn();
    zoom = document->zoom;
  }
  RenderZoomedView();
  DrawOverlay();
}

void ObjectEditorDialog::ZoomOutView() {
  if (document && zoom > 0.25f) {
    document->OnZoomOut();
    zoom = document->zoom;
  }
  RenderZoomedView();
  DrawOverlay();
}

void ObjectEditorDialog::OnSwapNumberFormat() {
  ReadEdits();
  const std::string name = objectName.toStdString();
  std::string converted;
  if (name.size() == 7) converted = image::UnpackProvisionalDesignation(name);
  if (name.size() == 7 && converted != name) {
    objectName = QString::fromStdString(converted);
  } else {
    try {
      objectName = QString::fromStdString(image::FormatMpcDesignationFields(name));
    } catch (const image::TextArgumentError& error) {
      // A name that is no designation ("Eros") stays as typed.
      platform::ShowMessage(error.what());
    }
  }
  ShowTexts();
}

void ObjectEditorDialog::OnPrimaryObject() {
  if (primaryLocked == 0) primary = primary ? 0 : 1;
  primaryBox_->setChecked(primary != 0);
}

void ObjectEditorDialog::OnAddModify() {
  ReadEdits();
  // The name goes on to the measuring chain and into the MPC reports: one
  // that no report can carry is not taken, and the dialog stays for another.
  if (const auto refusal = common::MpcNameRefusal(objectName.toStdString())) {
    csvRequested = 0;
    platform::ShowMessage(*refusal + ". Give the object another name.");
    name_->setFocus();
    return;
  }
  if (trailWidth == trailLength) {
    trailLength = 0;
    trailAngle = 0;
  }
  deleteRequested = 0;
  accept();
}

void ObjectEditorDialog::OnCreateCsvFile() {
  csvRequested = 1;
  OnAddModify();
}

void ObjectEditorDialog::OnDeleteObject() {
  ReadEdits();
  deleteRequested = 1;
  accept();
}

bool ObjectEditorDialog::eventFilter(QObject* watched, QEvent* event) {
  auto* edit = qobject_cast<QLineEdit*>(watched);
  if (edit && event->type() == QEvent::FocusIn) editHasFocus = 1;
  if (edit && event->type() == QEvent::FocusOut) {
    if (edit == name_ || edit == hidden_) {
      editHasFocus = 0;
    } else {
      EditFinished(edit);
    }
  }
  return QDialog::eventFilter(watched, event);
}

bool ObjectEditorDialog::OnKey(QKeyEvent& key) {
  if (IsEnterKey(key)) {
    // Enter never closes the dialog; in an edit it moves on, which takes
    // the typed value.
    if (editHasFocus == 1) focusNextChild();
    return true;
  }
  if (editHasFocus == 1) return false;
  switch (key.key()) {
    case Qt::Key_Right:
      StepX(1);
      return true;
    case Qt::Key_Left:
      StepX(-1);
      return true;
    case Qt::Key_Up:
      StepY(1);
      return true;
    case Qt::Key_Down:
      StepY(-1);
      return true;
    case Qt::Key_Plus:
      ZoomInView();
      return true;
    case Qt::Key_Minus:
      ZoomOutView();
      return true;
    default:
      return false;
  }
}

void ObjectEditorDialog::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint p = event->position().toPoint();
    ClickAt(p.x(), p.y());
  }
  QDialog::mousePressEvent(event);
}

}  // namespace velmora::app
