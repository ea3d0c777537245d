/*
 * Aligns every open image to a chosen reference image by their star patterns. OnInitDialog lists
 * the documents sorted by title, capped at kMaxImages, into images. entries is a parallel vector
 * with one entry per image, indexed the same way. Choosing a reference records its bitmap bits,
 * palette and title, and checks that every image has the same size. OnOK measures each image's
 * shift, moves the pixels by that shift, rebuilds the bitmaps, and then puts back the recorded
 * bits, title and palettes.
 */
#include "app/ui/star_tools/align_all_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app/core/auto_matching.h"
#include "app/ui/window/application.h"
#include "app/ui/window/command_ids.h"
#include "app/ui/window/image_document.h"
#include "platform/message_service.h"
#include "stars/star_alignment.h"

namespace velmora::app {

AlignAllDialog::AlignAllDialog(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Dialog");
  setObjectName("alignAllDialog");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel("Select reference image to align", this));
  list_ = new QComboBox(this);
  list_->setObjectName("referenceList");
  layout->addWidget(list_);
  auto* note = new QLabel("Remember to save the shifted images before running astrometry", this);
  note->setObjectName("noteText");
  note->setAlignment(Qt::AlignCenter);
  note->setAutoFillBackground(true);
  QPalette colours = note->palette();
  colours.setColor(QPalette::Window, QColor(250, 240, 0));
  note->setPalette(colours);
  layout->addWidget(note);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("okButton");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("cancelButton");
  layout->addWidget(ok);
  layout->addWidget(cancel);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(list_, &QComboBox::activated, this, [this] { OnSelchangeReference(); });
}

int AlignAllDialog::exec() {
  // With fewer than two images, or when OnInitDialog fails for any other reason, the dialog is
  // never shown.
  if (!OnInitDialog()) return QDialog::Rejected;
  return QDialog::exec();
}

bool AlignAllDialog::OnInitDialog() {
  std::vector<ImageDocument*> documents = Application::instance()->Documents();
  // The list is sorted by title, and every table follows its order.
  std::stable_sort(documents.begin(), documents.end(),
                   [](ImageDocument* a, ImageDocument* b) { return a->title() < b->title(); });
  // Documents beyond kMaxImages in title order are left out of the alignment.
  if (documents.size() > static_cast<size_t>(kMaxImages)) documents.resize(kMaxImages);
  images = documents;
  list_->clear();
  for (ImageDocument* doc : images) list_->addItem(doc->title());
  entries.assign(images.size(), Entry{});
  // The list is filled before this check, so the combo box still holds the titles when the dialog
  // is rejected.
  if (images.size() < 2) {
    platform::ShowMessage("load  2 or more images ! ");
    return false;
  }
  list_->setCurrentIndex(0);
  referenceIndex = 0;
  // The reference's views are refreshed only when every image passed the size check.
  if (RecordReference()) images[referenceIndex]->UpdateAllViews(kHintImageChanged);
  return true;
}

void AlignAllDialog::OnSelchangeReference() {
  // currentIndex() is -1 for an empty list, and the index falls back to 0.
  referenceIndex = std::max(0, list_->currentIndex());
  RecordReference();
  // The views are refreshed even when RecordReference reported a size mismatch.
  images[referenceIndex]->UpdateAllViews(kHintImageChanged);
}

// The expected size is the reference bitmap's byte count, or 0 when it has none. Every image needs
// a bitmap of that byte count and the same pixelCount. The first mismatch shows a message and
// stops, leaving the entries after it unchanged.
bool AlignAllDialog::RecordReference() {
  ImageDocument* reference = images[referenceIndex];
  recordedTitle_ = reference->title();
  recordedBits_.clear();
  size_t size = 0;
  if (reference->displayBitmap) {
    recordedBits_ = reference->displayBitmap->bits();
    recordedPalette_ = reference->displayBitmap->palette();
    size = recordedBits_.size();
  }
  for (size_t i = 0; i < images.size(); ++i) {
    const image::IndexedBitmap* bitmap = images[i]->displayBitmap.get();
    if (!bitmap || bitmap->bits().size() != size ||
        images[i]->image.pixelCount != reference->image.pixelCount) {
      platform::ShowMessage("  different size images");
      return false;
    }
    entries[i].palette = bitmap->palette();
    entries[i].shiftXInt = 0;
    entries[i].shiftYInt = 0;
  }
  return true;
}

void AlignAllDialog::AlignAllByStarPatterns() {
  // The whole-pixel shifts are cleared, and the reference keeps a zero shift.
  for (Entry& e : entries) e.shiftXInt = e.shiftYInt = 0;
  entries[referenceIndex].shiftX = entries[referenceIndex].shiftY = 0;
  const stars::MatchSettings settings = MatchSettingsFrom(Application::instance()->settings);
  const stars::AlignmentReference reference =
      stars::PrepareAlignmentReference(images[referenceIndex]->image);
  for (size_t i = 0; i < images.size(); ++i) {
    if (static_cast<int>(i) == referenceIndex) continue;
    ImageDocument* doc = images[i];
    const std::optional<stars::AlignmentShift> shift =
        stars::AlignToReference(reference, doc->image, settings);
    // An image that cannot be aligned is reported and skipped, and the others still go on.
    if (!shift) {
      platform::ShowMessage(doc->title().toStdString() + "  Alignment failed ");
      continue;
    }
    Entry& e = entries[i];
    // The pixels move by quarter-pixel steps: the step nearest the shift.
    e.shiftX = stars::SampledShift(shift->x, 4);
    e.shiftY = stars::SampledShift(shift->y, 4);
    e.shiftXInt = stars::WholePixelShift(shift->x);
    e.shiftYInt = stars::WholePixelShift(shift->y);
    // The old star list and catalogue match no longer fit the moved image.
    doc->image.starCount = 0;
    doc->catalogOverlay = 0;
    image::FitsImage& img = doc->image;
    for (int k = 0; k < img.markedCount; ++k) {
      // A mark with an x of 0 is treated as the end of the marked list.
      if (img.markedX[k] == 0) break;
      // The objects move with the pixels, by the shift as measured.
      img.markedX[k] += e.shiftX;
      img.markedY[k] += e.shiftY;
    }
    doc->BuildDisplayBitmap(1);
    doc->RefreshViews();
    doc->DrawMarkedObjects();
  }
}

// Alignment runs first and rebuilds the other images' bitmaps. After that, the reference gets back
// the bits recorded when it was chosen, but only if their byte count still matches.
void AlignAllDialog::OnOK() {
  AlignAllByStarPatterns();
  ImageDocument* reference = images[referenceIndex];
  if (reference->displayBitmap && reference->displayBitmap->bits().size() == recordedBits_.size())
    reference->displayBitmap->bits() = recordedBits_;
  reference->SetTitle(recordedTitle_);
  for (size_t i = 0; i < images.size(); ++i) {
    ImageDocument* doc = images[i];
    if (static_cast<int>(i) != referenceIndex) {
      const Entry& e = entries[i];
      // A zero shift skips the resampling, and the image is only rebuilt.
      if (e.shiftX != 0 || e.shiftY != 0) doc->image.ShiftImageSubpixel(e.shiftX, e.shiftY, 4);
      doc->BuildDisplayBitmap(1);
    }
    // Each bitmap gets back the palette recorded for it when the reference was chosen.
    if (doc->displayBitmap) doc->displayBitmap->palette() = entries[i].palette;
    doc->RebuildPicture();
    doc->UpdateAllViews(kHintImageChanged);
  }
  // The reference's own palette comes from recordedPalette_, after the loop has set it from its
  // entry.
  if (reference->displayBitmap) reference->displayBitmap->palette() = recordedPalette_;
  reference->RebuildPicture();
  reference->UpdateAllViews(kHintImageChanged);
  accept();
}

}  // namespace velmora::app
