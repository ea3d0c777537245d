// The print preview of an image window: the page as "Print" would make it.
#pragma once

class QWidget;

namespace velmora::app {

class ImageView;

void ShowPrintPreview(ImageView& view, QWidget* parent);

}  // namespace velmora::app
