#include "app/ui/star_tools/object_editor.h"

namespace velmora::app {

ObjectEditor& CurrentObjectEditor() {
  static ObjectEditor editor = [](const ObjectEditFields& fields, ImageDocument* document) {
    ObjectEditorDialog dialog;
    dialog.document = document;
    dialog.hiddenName = fields.name;
    dialog.objectName = fields.name;
    dialog.posX = fields.x;
    dialog.posY = fields.y;
    dialog.trailWidth = fields.width;
    dialog.trailLength = fields.length;
    dialog.trailAngle = fields.angle;
    // The first object of the list is the primary one and stays so.
    if (fields.primaryLocked) {
      dialog.OnPrimaryObject();
      dialog.primaryLocked = 1;
    }
    ObjectEditResult result;
    if (dialog.exec() == QDialog::Accepted) {
      result.outcome = dialog.deleteRequested == 1 ? ObjectEditOutcome::Delete
                       : dialog.csvRequested == 1  ? ObjectEditOutcome::ProfileFile
                                                   : ObjectEditOutcome::AddModify;
    }
    result.fields.name = dialog.objectName;
    result.fields.primary = dialog.primary;
    result.fields.primaryLocked = dialog.primaryLocked;
    result.fields.x = dialog.posX;
    result.fields.y = dialog.posY;
    result.fields.length = dialog.trailLength;
    result.fields.width = dialog.trailWidth;
    result.fields.angle = dialog.trailAngle;
    return result;
  };
  return editor;
}

}  // namespace velmora::app
