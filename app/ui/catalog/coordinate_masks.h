// The input masks of the coordinate fields of the catalogue dialogs.
#pragma once

#include <QLineEdit>
#include <QString>

namespace velmora::app {

// A line edit with a fixed input mask (prompt '_'): "##:##:##.###" for RA,
// "?##:##:##.##" for DEC (the first position takes a sign).
void SetRaMask(QLineEdit *edit);
void SetDecMask(QLineEdit *edit);
// Puts digits into the input positions in order; the rest shows '_'.
void SetMaskedText(QLineEdit *edit, const QString &digits);

}  // namespace velmora::app
