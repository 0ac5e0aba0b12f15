// The toolbar's pictures, drawn here so that the toolbar looks the same on every desktop,
// whatever icon theme it has (or none).
#pragma once

#include <QColor>
#include <QIcon>

namespace richtext {

enum class TToolIcon {
    tiNormal,
    tiBold,
    tiItalic,
    tiUnderline,
    tiAlignLeft,
    tiAlignRight,
    tiAlignJustify,
    tiAlignCenter,
    tiColour,
    tiUndo,
    tiRedo,
    tiCopy,
    tiCut,
    tiPaste,
    tiSpellCheck,
};

// The picture; tiColour shows colour in its bar.
QIcon ToolIcon(TToolIcon icon, const QColor& colour = Qt::black);

} // namespace richtext
