// The marks the star tools draw on a document's display bitmap: found stars
// (plain or grown with their flux) and the catalogue stars at their working
// positions. Each rebuilds the picture and updates the views.
#pragma once

namespace velmora::app {

class CCorvalenceDoc;

namespace star_marks {

// The found stars as ellipses of the typical shape, from the backup buffer.
void DrawFound(CCorvalenceDoc& document, bool byFlux);
// Catalogue stars up to the magnitude limit, while the overlay is shown.
void DrawCatalog(CCorvalenceDoc& document, double magnitudeLimit);

}  // namespace star_marks
}  // namespace velmora::app
