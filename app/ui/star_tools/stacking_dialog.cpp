/*
 * Registers and averages every open image of one object. OnInitDialog fills frames and the lists,
 * and CheckStackInputs checks each image against the reference and takes its centre, scale and
 * rotation from its ".ast1" astrometry. FindObjectAndStack asks Horizons or Scout for the object's
 * position at each image's time, then calls AlignAllAstrometric, which shifts each non-reference
 * image, and StackAllMean, which saves the mean as stack.fit, closes all images and opens the
 * result. The steps share frames, referenceIndex, objectRate and objectAngle, so each one relies
 * on the earlier ones having run.
 */
#include "app/ui/star_tools/stacking_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "catalog/ephemeris_client.h"
#include "catalog/sky_projection.h"
#include "image/coord_text.h"
#include "pipeline/stack_output.h"
#include "platform/message_service.h"
#include "platform/win_file.h"
#include "stars/stack_astrometry.h"

namespace velmora::app {

StackingDialog::StackingDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Stacking All Image");
  setObjectName("stackingDialog");
  auto* grid = new QGridLayout(this);
  reference_ = new QComboBox(this);
  reference_->setObjectName("referenceList");
  observatory_ = new QLineEdit(this);
  observatory_->setObjectName("observatoryEdit");
  type_ = new QComboBox(this);
  type_->setObjectName("stackTypeList");
  name_ = new QLineEdit(this);
  name_->setObjectName("objectNameEdit");
  find_ = new QPushButton("Find Object coodrinate and \n Stack Image", this);
  find_->setObjectName("findObjectButton");
  precision_ = new QComboBox(this);
  precision_->setObjectName("precisionList");
  precision_->addItem("2,4,10,20");
  align_ = new QCheckBox("Align the images and not the object", this);
  align_->setObjectName("alignCheck");
  alignButton_ = new QPushButton("Alligne All Image", this);
  alignButton_->setObjectName("alignButton");
  stackButton_ = new QPushButton("Stack All Images", this);
  stackButton_->setObjectName("stackButton");
  progress_ = new QProgressBar(this);
  progress_->setObjectName("progressBar");
  auto* exit = new QPushButton("Exit", this);
  exit->setObjectName("exitButton");
  exit->setDefault(true);
  int row = 0;
  grid->addWidget(new QLabel("Reference Image", this), row, 0);
  grid->addWidget(reference_, row++, 1);
  grid->addWidget(new QLabel("Observatory\nCode", this), row, 0);
  grid->addWidget(observatory_, row++, 1);
  grid->addWidget(new QLabel("object  type", this), row, 0);
  grid->addWidget(type_, row++, 1);
  grid->addWidget(new QLabel("Object  Name", this), row, 0);
  grid->addWidget(name_, row++, 1);
  grid->addWidget(new QLabel(" Precision in tenths of a pixel", this), row, 0);
  grid->addWidget(precision_, row++, 1);
  grid->addWidget(align_, row++, 0, 1, 2);
  grid->addWidget(find_, row++, 0, 1, 2);
  grid->addWidget(alignButton_, row, 0);
  grid->addWidget(stackButton_, row++, 1);
  grid->addWidget(progress_, row++, 0, 1, 2);
  grid->addWidget(exit, row, 1);
  // The separate align and stack buttons appear only in stars-only mode (OnAlignModeChanged);
  // otherwise the find button runs every step.
  alignButton_->hide();
  stackButton_->hide();
  connect(reference_, &QComboBox::activated, this, [this] { OnSelchangeReference(); });
  connect(align_, &QCheckBox::clicked, this, [this] { OnAlignModeChanged(); });
  connect(find_, &QPushButton::clicked, this, [this] { FindObjectAndStack(); });
  connect(alignButton_, &QPushButton::clicked, this, [this] { AlignAllAstrometric(); });
  connect(stackButton_, &QPushButton::clicked, this, [this] { StackAllMean(); });
  connect(exit, &QPushButton::clicked, this, &QDialog::accept);
}

// When initialisation fails, the dialog is never shown and Rejected is returned.
int StackingDialog::exec() {
  if (!OnInitDialog()) return QDialog::Rejected;
  return QDialog::exec();
}

bool StackingDialog::OnInitDialog() {
  std::vector<ImageDocument*> documents = Application::instance()->Documents();
  // The stable sort keeps images with equal titles in the application's order. At most kMaxImages
  // (200) are kept, and frame indexes match the reference list's rows.
  std::stable_sort(documents.begin(), documents.end(),
                   [](ImageDocument* a, ImageDocument* b) { return a->title() < b->title(); });
  if (documents.size() > static_cast<size_t>(kMaxImages)) documents.resize(kMaxImages);
  frames.assign(documents.size(), Frame{});
  reference_->clear();
  for (size_t i = 0; i < documents.size(); ++i) {
    frames[i].document = documents[i];
    reference_->addItem(documents[i]->title());
  }
  referenceIndex = 0;
  // With fewer than two images there is nothing to stack, so the dialog ends before it is shown.
  if (frames.size() < 2) {
    platform::ShowMessage("load  2 or more images ! ");
    ended_ = true;
    return false;
  }
  // The first check runs with the first image by title as the reference.
  if (!CheckStackInputs()) return false;
  const image::FitsImage& ref = frames[referenceIndex].document->image;
  // A code of fewer than 3 characters is replaced by "999", since FindObjectAndStack refuses codes
  // of 2 characters or fewer.
  observatory_->setText(ref.observatoryCode.size() < 3
                            ? QString("999")
                            : QString::fromStdString(ref.observatoryCode));
  QString name = QString::fromStdString(Application::instance()->currentObjectName);
  // The image's own object name wins over the application's current one when it is longer than one
  // character.
  if (ref.objectName.size() > 1) name = QString::fromStdString(ref.objectName);
  name_->setText(name);
  type_->clear();
  type_->addItems({"Perm. ID", "Prov. ID", "Unconfirmed"});
  type_->setCurrentIndex(0);
  // The list already holds the "2,4,10,20" item, so these four take indexes 1 to 4, which
  // AlignAllAstrometric maps onto kCounts; index 3 (" 10 ") starts selected.
  precision_->addItems({"  2   ", "  4   ", " 10   ", " 20   "});
  precision_->setCurrentIndex(3);
  return true;
}

void StackingDialog::OnSelchangeReference() {
  // currentIndex is -1 on an empty list, and the max keeps it at 0. The check reruns over all
  // frames, and only a passing check refreshes the new reference's views.
  referenceIndex = std::max(0, reference_->currentIndex());
  if (CheckStackInputs()) frames[referenceIndex].document->UpdateAllViews(kHintImageChanged);
}

void StackingDialog::OnAlignModeChanged() {
  const bool on = align_->isChecked();
  alignButton_->setVisible(on);
  stackButton_->setVisible(on);
  find_->setVisible(!on);
}

bool StackingDialog::CheckStackInputs() {
  // Every frame, the reference included, must match the reference's pixelCount. The first failure
  // shows its message, ends and rejects the dialog, and leaves the later frames unchecked.
  image::FitsImage& ref = frames[referenceIndex].document->image;
  const int referencePixels = ref.pixelCount;
  auto fail = [this](const char* message) {
    platform::ShowMessage(message);
    ended_ = true;
    reject();
    return false;
  };
  for (Frame& f : frames) {
    image::FitsImage& img = f.document->image;
    f.baseName = img.baseName;
    f.pixelCount = img.pixelCount;
    if (img.pixelCount != referencePixels) return fail("  different size images");
    // Until its astrometry says otherwise, each frame's centre and object position default to the
    // reference header's RA/Dec text.
    f.centreRa = f.objectRa = ref.raText;
    f.centreDec = f.objectDec = ref.decText;
    const std::string path = img.directory + img.baseName + ".ast1";
    const std::optional<std::string> bytes = platform::ReadWholeFile(path);
    // A file of 99 bytes or fewer is treated as having no astrometry.
    if (!bytes || bytes->size() <= 99) return fail("  Not exist astrometry for this image ");
    std::string ra, dec;
    // When the file gives an axis centre, it replaces both the frame's and the image's centre
    // texts and degrees, so the alignment works from plate solutions.
    if (stars::ReadAxisCentre(*bytes, ra, dec)) {
      f.centreRa = ra;
      f.centreDec = dec;
      // The centre is now the reduced plate's, which the header's cards say.
      img.centreFromWorldCoordinates = false;
      img.raText = img.raWorkText = ra;
      img.decText = img.decWorkText = dec;
      img.raDeg = image::ParseRaText(ra);
      img.decDeg = image::ParseDecFixedColumns(dec);
    }
    // The estimate is made around the frame's centre, taken from the file or from the reference
    // header. A result that is not ok fails the check, and only a measured one overwrites the
    // image's scale and position angle.
    const stars::ScaleRotationEstimate estimate =
        stars::EstimateScaleRotation(*bytes, img.width, img.height, image::ParseRaText(f.centreRa),
                                     image::ParseDecFixedColumns(f.centreDec));
    if (!estimate.ok) return fail("  Not exist Astrometry stars info for this image ");
    if (estimate.measured) {
      img.skyScale = estimate.scale;
      img.positionAngle = estimate.rotation;
    }
  }
  return true;
}

void StackingDialog::FindObjectAndStack() {
  const std::string code = observatory_->text().toStdString();
  const std::string name = name_->text().toStdString();
  // The observatory code needs at least 3 characters.
  if (code.size() <= 2) {
    platform::ShowMessage("Observer code ???");
    return;
  }
  if (name.empty()) {
    platform::ShowMessage("Object  Name  ??? ");
    return;
  }
  // All object positions are reset before the queries; when a query fails, the frames keep these
  // zero positions and nothing is aligned or stacked.
  for (Frame& f : frames) {
    f.objectRa = "00:00:00.000";
    f.objectDec = "00:00:00.00";
  }
  progress_->setRange(0, static_cast<int>(frames.size()));
  progress_->setValue(0);
  const int type = type_->currentIndex();
  // Indexes 0 and 1 (permanent and provisional IDs) query Horizons with the image's date and a
  // later date; index 2 (unconfirmed) queries Scout.
  if (type == 0 || type == 1 || type == 2) {
    std::vector<catalog::EphemerisAnswer> answers(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
      progress_->setValue(static_cast<int>(i));
      const image::FitsImage& img = frames[i].document->image;
      catalog::EphemerisAnswer& answer = answers[i];
      if (type == 2) {
        const std::string url = catalog::BuildScoutUrl(code, name, img.mpcDate, scoutAddress);
        // A non-zero result stops the whole run at the first failing image, with the progress bar
        // left where it was.
        if (catalog::ReadScoutEphemeris(url, answer) != 0) return;
      } else {
        const std::string url =
            catalog::BuildHorizonsUrl(code, name, img.mpcDate, img.mpcDateLater, horizonsAddress);
        // The reader has said why (its "OBJECT NOT FOUND" among others).
        if (catalog::ReadHorizonsEphemeris(url, answer) != 0) return;
      }
    }
    // Only a complete set of answers changes the images' object positions.
    for (size_t i = 0; i < frames.size(); ++i) {
      frames[i].objectRa = answers[i].raText;
      frames[i].objectDec = answers[i].decText;
    }
    // The rate and angle come from the reference frame's answer and are later stored on the
    // stacked image; atof gives 0 for text it cannot parse.
    objectRate = std::atof(answers[referenceIndex].rateText.c_str());
    objectAngle = std::atof(answers[referenceIndex].paText.c_str());
  }
  progress_->setValue(0);
  AlignAllAstrometric();
  StackAllMean();
}

void StackingDialog::AlignAllAstrometric() {
  // ref refers into frames; nothing here resizes the vector, so the reference stays valid.
  const Frame& ref = frames[referenceIndex];
  for (size_t i = 0; i < frames.size(); ++i) {
    Frame& f = frames[i];
    // The reference defines the frame of the stack, so it gets zero offsets and is never shifted.
    if (static_cast<int>(i) == referenceIndex) {
      f.offsetX = f.offsetY = f.motionX = f.motionY = 0;
      continue;
    }
    progress_->setValue(static_cast<int>(i));
    const image::FitsImage& img = f.document->image;
    // offset is how far this image's plate centre lies from the reference's, in this image's
    // pixels; motion is how far the object has moved between the reference's position and this
    // frame's position.
    catalog::SkyOffsetToPixels(img, ref.centreRa, ref.centreDec, f.centreRa, f.centreDec, f.offsetX,
                               f.offsetY);
    catalog::SkyOffsetToPixels(img, ref.objectRa, ref.objectDec, f.objectRa, f.objectDec, f.motionX,
                               f.motionY);
  }
  // Example: selecting " 10 " (index 3) gives 10 sub-pixel steps. Index 0, the "2,4,10,20" item,
  // keeps the current subPixelCount.
  static constexpr int kCounts[] = {0, 2, 4, 10, 20};
  const int entry = precision_->currentIndex();
  if (entry >= 1 && entry <= 4) subPixelCount = kCounts[entry];
  const bool starsOnly = align_->isChecked();
  for (size_t i = 0; i < frames.size(); ++i) {
    if (static_cast<int>(i) == referenceIndex) continue;
    Frame& f = frames[i];
    // Stars-only mode shifts by the plate offset alone, so the stars line up; otherwise the
    // object's motion is taken off, so the object stays on one pixel. Example: offset (5, -2) and
    // motion (3, 1) give a shift of (2, -3).
    const double dx = starsOnly ? f.offsetX : f.offsetX - f.motionX;
    const double dy = starsOnly ? f.offsetY : f.offsetY - f.motionY;
    f.document->image.ShiftImageSubpixel(dx, dy, subPixelCount);
    f.document->RefreshViews();
    f.document->UpdateAllViews(kHintImageChanged);
  }
  progress_->setValue(0);
}

void StackingDialog::StackAllMean() {
  Application& app = *Application::instance();
  Frame& refFrame = frames[referenceIndex];
  image::FitsImage& ref = refFrame.document->image;
  // Every frame's pixel buffer is read up to the reference's pixel count, which CheckStackInputs
  // made equal for all frames.
  const int n = ref.pixelCount;
  std::vector<const float*> pixels;
  for (const Frame& f : frames) pixels.push_back(f.document->image.pixels.data());
  const std::vector<float> mean = stars::MeanOfImages(pixels, n);
  // The mean overwrites the reference image's pixels in memory before that image is saved as the
  // stack.
  std::copy(mean.begin(), mean.end(), ref.pixels.begin());
  ref.RefreshDisplay();
  refFrame.document->RefreshViews();
  refFrame.document->UpdateAllViews(kHintImageChanged);
  ref.raText = ref.raWorkText = refFrame.centreRa;
  ref.decText = ref.decWorkText = refFrame.centreDec;
  // These values are copied now because OnCloseAllImages below destroys the documents they come
  // from.
  const std::string folder = ref.directory;
  const std::string baseName = ref.baseName;
  const double positionAngle = ref.positionAngle;
  const std::string objectRa = refFrame.objectRa, objectDec = refFrame.objectDec;
  // The reference frame's other units (a mask, a source table) do not
  // describe the stacked pixels.
  if (!ref.SaveFits(folder + "stack.fit", image::FitsImage::OtherUnits::Left)) {
    // Without the stacked file nothing may be closed.
    return;
  }
  // frames is cleared first because its document pointers would outlive the documents being
  // closed.
  frames.clear();
  app.OnCloseAllImages();
  platform::RemoveFile(folder + "stack.xy");
  stackedDocument = app.OpenDocumentFile(QString::fromStdString(folder + "stack.fit"));
  // Even when stack.fit cannot be opened, the dialog ends.
  if (!stackedDocument) {
    accept();
    return;
  }
  image::FitsImage& stacked = stackedDocument->image;
  stacked.matchShiftX = stacked.matchShiftY = 0;
  // A stars-only stack gets no known-object marker, motion or position angle.
  if (align_->isChecked()) {
    stacked.knownObjectShown = 0;
    stacked.knownObjectX = stacked.knownObjectY = 0;
    stacked.knownObjectRate = stacked.knownObjectAngle = 0;
    stacked.positionAngle = 0;
    accept();
    return;
  }
  int x = 0, y = 0;
  // The reference time's object position is converted to pixels of the stacked image, whose centre
  // was set to the reference plate's centre before saving.
  stackedDocument->SkyToPixel(objectRa, objectDec, x, y);
  stacked.knownObjectShown = 1;
  stacked.knownObjectX = x;
  stacked.knownObjectY = y;
  stacked.knownObjectRate = objectRate;
  stacked.knownObjectAngle = objectAngle;
  stacked.positionAngle = positionAngle;
  // The marker's direction is the plate's position angle plus the object's motion angle.
  stackedDocument->DrawMotionMarker(x, y, objectRate, stacked.positionAngle + objectAngle);
  // The match file is written only when the reference file was written.
  if (pipeline::WriteStackReferenceFile(folder, baseName))
    pipeline::WriteStackMatchFile(folder, baseName);
  // The images the dialog listed are closed: it ends whatever the files gave.
  accept();
}

}  // namespace velmora::app
