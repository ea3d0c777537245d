#include "app/ui/catalog/known_object_dialog.h"

#include <QGridLayout>
#include <QGroupBox>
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

namespace velmora::app {

KnownObjectDialog::KnownObjectDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("knownObjectDialog");
  setWindowTitle("Find Object Position");
  auto* layout = new QGridLayout(this);
  auto* known = new QGroupBox("Find known object position", this);
  auto* knownGrid = new QGridLayout(known);
  nameEdit = MakeEdit(known, "nameEdit");
  codeEdit = MakeEdit(known, "codeEdit");
  knownGrid->addWidget(new QLabel("Object Name  or MPC Number", known), 0, 0);
  knownGrid->addWidget(nameEdit, 0, 1);
  knownGrid->addWidget(new QLabel("Observatory Code", known), 1, 0);
  knownGrid->addWidget(codeEdit, 1, 1);
  horizonsButton = MakeButton(known, "horizonsButton", "Find Object  ( ID   or  Name  )");
  horizonsButton->setDefault(true);
  scoutButton = MakeButton(known, "scoutButton", "Find  ( only confirmation OBJ ) ");
  previewButton = MakeButton(known, "previewButton", "Preview");
  previewButton->hide();
  knownGrid->addWidget(horizonsButton, 2, 0);
  knownGrid->addWidget(scoutButton, 2, 1);
  knownGrid->addWidget(previewButton, 3, 0);
  auto* field = new QGroupBox("Find objects in the field", this);
  auto* fieldGrid = new QGridLayout(field);
  dateEdit = MakeEdit(field, "dateEdit", true);
  raEdit = MakeEdit(field, "raEdit", true);
  decEdit = MakeEdit(field, "decEdit", true);
  radiusEdit = MakeEdit(field, "radiusEdit", true);
  fieldGrid->addWidget(new QLabel("Date ( UT ) :", field), 0, 0);
  fieldGrid->addWidget(dateEdit, 0, 1);
  fieldGrid->addWidget(new QLabel("AR : ", field), 1, 0);
  fieldGrid->addWidget(raEdit, 1, 1);
  fieldGrid->addWidget(new QLabel("DEC : ", field), 2, 0);
  fieldGrid->addWidget(decEdit, 2, 1);
  fieldGrid->addWidget(new QLabel("Radius of search : ", field), 3, 0);
  fieldGrid->addWidget(radiusEdit, 3, 1);
  checkerButton = MakeButton(field, "checkerButton", "Minor Planet Checker web page");
  fieldGrid->addWidget(checkerButton, 4, 0, 1, 2);
  exitButton = MakeButton(this, "exitButton", "Exit");
  layout->addWidget(known, 0, 0);
  layout->addWidget(field, 1, 0);
  layout->addWidget(exitButton, 2, 0);
  connect(horizonsButton, &QPushButton::clicked, this, [this] { OnFindHorizons(); });
  connect(scoutButton, &QPushButton::clicked, this, [this] { OnFindScout(); });
  connect(previewButton, &QPushButton::clicked, this, [this] { OnPreview(); });
  connect(checkerButton, &QPushButton::clicked, this, [this] { OnCheckerPage(); });
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
  connect(nameEdit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
  connect(codeEdit, &QLineEdit::textChanged, this, [this] { ReadControls(); });
}

void KnownObjectDialog::ReadControls() {
  objectName = S(nameEdit);
  displayDate = S(dateEdit);
  observatoryCode = S(codeEdit);
  searchRadiusText = S(radiusEdit);
  centreRaText = S(raEdit);
  centreDecText = S(decEdit);
}

void KnownObjectDialog::WriteControls() {
  Put(nameEdit, objectName);
  Put(dateEdit, displayDate);
  Put(codeEdit, observatoryCode);
  Put(radiusEdit, searchRadiusText);
  Put(raEdit, centreRaText);
  Put(decEdit, centreDecText);
}

int KnownObjectDialog::exec() {
  WriteControls();
  return QDialog::exec();
}

void KnownObjectDialog::OnFindHorizons() {
  horizonsUrl = catalog::BuildHorizonsUrl(observatoryCode, objectName, startTime, stopTime,
                                          ServiceAddresses().horizons);
  ReadControls();
  accept();
}

void KnownObjectDialog::OnFindScout() {
  scoutUrl =
      catalog::BuildScoutUrl(observatoryCode, objectName, startTime, ServiceAddresses().scout);
  ReadControls();
  accept();
}

void KnownObjectDialog::OnPreview() {
  horizonsUrl = catalog::BuildHorizonsUrl(observatoryCode, objectName, startTime, stopTime,
                                          ServiceAddresses().horizons);
  platform::OpenInBrowser(horizonsUrl);
}

void KnownObjectDialog::OnCheckerPage() {
  platform::OpenInBrowser(ServiceAddresses().minorPlanetChecker);
}

}  // namespace velmora::app
