#include "app/ui/catalog/field_center_confirm_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "app/ui/catalog/catalog_commands.h"
#include "app/ui/catalog/coordinate_masks.h"
#include "app/ui/controls/dialog_fields.h"
#include "app/ui/controls/named_controls.h"
#include "app/ui/window/application.h"
#include "app/ui/window/image_document.h"
#include "catalog/ephemeris_client.h"
#include "catalog/extraction_fields.h"
#include "image/coord_text.h"
#include "image/mpc_text.h"
#include "platform/browser.h"
#include "platform/message_service.h"
#include "platform/win_file.h"

namespace velmora::app {

FieldCenterConfirmDialog::FieldCenterConfirmDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("fieldCenterConfirmDialog");
  setWindowTitle("New Coordinates of Center");
  auto* grid = new QGridLayout(this);
  currentRaEdit = MakeEdit(this, "currentRaEdit", true);
  newRaEdit = MakeEdit(this, "newRaEdit", true);
  currentDecEdit = MakeEdit(this, "currentDecEdit", true);
  newDecEdit = MakeEdit(this, "newDecEdit", true);
  magnitudeEdit = MakeEdit(this, "magnitudeEdit", true);
  grid->addWidget(new QLabel("Current Coordinate", this), 0, 1);
  grid->addWidget(new QLabel("New Coordinates", this), 0, 2);
  grid->addWidget(new QLabel("RA", this), 1, 0);
  grid->addWidget(currentRaEdit, 1, 1);
  grid->addWidget(newRaEdit, 1, 2);
  grid->addWidget(new QLabel("DEC", this), 2, 0);
  grid->addWidget(currentDecEdit, 2, 1);
  grid->addWidget(newDecEdit, 2, 2);
  grid->addWidget(new QLabel("Mag.", this), 3, 0);
  grid->addWidget(magnitudeEdit, 3, 1);
  confirmButton = MakeButton(this, "confirmButton", "Confirm new coordinates");
  confirmButton->setDefault(true);
  exitButton = MakeButton(this, "exitButton", "Exit  ( No  Replace )");
  grid->addWidget(confirmButton, 4, 1);
  grid->addWidget(exitButton, 4, 2);
  connect(confirmButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
}

int FieldCenterConfirmDialog::exec() {
  Put(currentRaEdit, currentRa);
  Put(newRaEdit, newRa);
  Put(currentDecEdit, currentDec);
  Put(newDecEdit, newDec);
  Put(magnitudeEdit, magnitudeText);
  return QDialog::exec();
}

}  // namespace velmora::app
