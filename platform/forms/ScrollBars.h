#pragma once

class QAbstractScrollArea;

// Draws the scroll bars of area from pictures kept per look (size, the slider's place, state,
// palette, style): a bar repainted as it was shown before is copied, not drawn again by the
// style, whose drawing of a bar's lines costs more than the rest of a text box or a grid. A
// bar under the mouse or being dragged is drawn by the style as always.
void KeepScrollBarPictures(QAbstractScrollArea* area);
