// The small dialogs of the marking tools: the object editor of a marked
// moving object and the catalogue star information.
#pragma once

#include <QString>
#include <functional>

#include "app/ui/star_tools/catalog_star_dialog.h"
#include "app/ui/star_tools/object_editor_dialog.h"

namespace velmora::app {

class ImageDocument;

// What the object editor starts with and what it hands back.
struct ObjectEditFields {
  QString name;
  int primary = 0;
  int primaryLocked = 0;
  double x = 0, y = 0, length = 0, width = 0, angle = 0;
};

enum class ObjectEditOutcome { Abort, AddModify, Delete, ProfileFile };

struct ObjectEditResult {
  ObjectEditOutcome outcome = ObjectEditOutcome::Abort;
  ObjectEditFields fields;
};

// Runs the object editor modally. Tests replace it to answer in its place.
using ObjectEditor = std::function<ObjectEditResult(const ObjectEditFields&, ImageDocument*)>;
ObjectEditor& CurrentObjectEditor();

}  // namespace velmora::app
