#include "app/ui/catalog/sky_survey_dialog.h"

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

SkySurveyDialog::SkySurveyDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("skySurveyDialog");
  setWindowTitle("Digital Sky Survey");
  auto* grid = new QGridLayout(this);
  raEdit = MakeEdit(this, "raEdit");
  decEdit = MakeEdit(this, "decEdit");
  widthEdit = MakeEdit(this, "widthEdit");
  heightEdit = MakeEdit(this, "heightEdit");
  grid->addWidget(new QLabel("Center ( RA )", this), 0, 0);
  grid->addWidget(new QLabel("Center ( DEC )", this), 0, 1);
  grid->addWidget(new QLabel("X  (arcminutes)", this), 0, 2);
  grid->addWidget(new QLabel("Y (arcminutes)", this), 0, 3);
  grid->addWidget(raEdit, 1, 0);
  grid->addWidget(decEdit, 1, 1);
  grid->addWidget(widthEdit, 1, 2);
  grid->addWidget(heightEdit, 1, 3);
  viewButton = MakeButton(this, "viewButton", "View DSS Image  ( image ");
  viewButton->setDefault(true);
  saveButton = MakeButton(this, "saveButton", "Save image.fit   to download folder");
  exitButton = MakeButton(this, "exitButton", "Exit");
  viewHdButton = MakeButton(this, "viewHdButton", "View Image HD");
  viewHdButton->hide();
  grid->addWidget(viewButton, 2, 0, 1, 4);
  grid->addWidget(saveButton, 3, 0, 1, 4);
  grid->addWidget(viewHdButton, 4, 0, 1, 2);
  grid->addWidget(exitButton, 4, 3);
  connect(viewButton, &QPushButton::clicked, this, [this] { End(1); });
  connect(saveButton, &QPushButton::clicked, this, [this] { End(3); });
  connect(viewHdButton, &QPushButton::clicked, this, [this] { End(2); });
  connect(exitButton, &QPushButton::clicked, this, [this] { End(0); });
}

int SkySurveyDialog::exec() {
  SetRaMask(raEdit);
  SetDecMask(decEdit);
  SetMaskedText(raEdit, Q(centreRaDigits));
  SetMaskedText(decEdit, Q(centreDecDigits));
  Put(widthEdit, widthText);
  Put(heightEdit, heightText);
  return QDialog::exec();
}

void SkySurveyDialog::End(int chosen) {
  choice = chosen;
  if (chosen == 0) {
    reject();
    return;
  }
  widthText = S(widthEdit);
  heightText = S(heightEdit);
  accept();
}

}  // namespace velmora::app
