// The legend pictures beside the outline values of the object editor: a
// circle with a vertical double arrow (width), a long ellipse with a
// horizontal double arrow (length) and an angle sign (angle).
#pragma once

#include <QPixmap>
#include <QSize>

namespace velmora::app {

enum class ObjectLegend { Width, Length, Angle };

inline constexpr QSize kLegendSize(32, 22);

QPixmap ObjectLegendPicture(ObjectLegend kind);

}  // namespace velmora::app
