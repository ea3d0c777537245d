#include "app/ui/catalog/field_center_dialog.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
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
#include "stars/scratch_record.h"

namespace velmora::app {

FieldCenterDialog::FieldCenterDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("fieldCenterDialog");
  setWindowTitle("Find Coordinate to Center Field");
  auto* grid = new QGridLayout(this);
  nameEdit = MakeEdit(this, "nameEdit");
  codeEdit = MakeEdit(this, "codeEdit");
  grid->addWidget(new QLabel("Object Name  or MPC Number", this), 0, 0);
  grid->addWidget(nameEdit, 0, 1);
  grid->addWidget(new QLabel("Observatory code", this), 1, 0);
  grid->addWidget(codeEdit, 1, 1);
  grid->addWidget(new QLabel("Ex. :  \"45P\"  or \"C/2011 W3\"", this), 2, 0, 1, 2);
  grid->addWidget(new QLabel(" or  \"apophis\" or  \"233559\"", this), 3, 0, 1, 2);
  horizonsButton = MakeButton(this, "horizonsButton", "Find Object ( ID or Name)");
  scoutButton = MakeButton(this, "scoutButton", "Find  ( Only Confirmation obj.)");
  exitButton = MakeButton(this, "exitButton", "Exit");
  grid->addWidget(horizonsButton, 4, 0);
  grid->addWidget(scoutButton, 4, 1);
  grid->addWidget(exitButton, 5, 1);
  connect(horizonsButton, &QPushButton::clicked, this, [this] { OnFindHorizons(); });
  connect(scoutButton, &QPushButton::clicked, this, [this] { OnFindScout(); });
  connect(exitButton, &QPushButton::clicked, this, &FieldCenterDialog::reject);
  connect(nameEdit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
  connect(codeEdit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
}

void FieldCenterDialog::ReadControls() {
  objectName = S(nameEdit);
  observatoryCode = S(codeEdit);
}

void FieldCenterDialog::WriteControls() {
  Put(nameEdit, objectName);
  Put(codeEdit, observatoryCode);
}

int FieldCenterDialog::exec() {
  WriteControls();
  return QDialog::exec();
}

void FieldCenterDialog::reject() {
  lookupResult = -1;
  QDialog::reject();
}

void FieldCenterDialog::keyPressEvent(QKeyEvent* event) {
  // Enter is the dialog's OK: it ends without a lookup.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    ReadControls();
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void FieldCenterDialog::Lookup(bool scout) {
  lookupResult = 0;
  if (objectName.empty()) {
    platform::ShowMessage("Missing name or number object");
    return;
  }
  const OnlineServiceAddresses& services = ServiceAddresses();
  url = scout ? catalog::BuildScoutUrl(observatoryCode, objectName, startTime, services.scout)
              : catalog::BuildHorizonsUrl(observatoryCode, objectName, startTime, stopTime,
                                          services.horizons);
  stars::ScratchRecord scratch;
  catalog::PositionAnswer answer;
  lookupResult =
      scout ? catalog::ReadScoutPosition(url, answer) : catalog::ReadHorizonsPosition(url, answer);
  if (lookupResult == 0) {
    scratch.spareText = answer.positionText;
    scratch.magnitude = answer.magnitude;
    positionText = scratch.spareText;
    lookupResult = positionText.size() >= 10 ? 0 : -1;
    magnitude = scratch.magnitude;
  }
  ReadControls();
  accept();
}

void FieldCenterDialog::OnFindHorizons() { Lookup(false); }
void FieldCenterDialog::OnFindScout() { Lookup(true); }

}  // namespace velmora::app
