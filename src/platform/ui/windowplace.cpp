/*
 * Resizes a window and centres it on the screen or on its parent, sizing first because the move
 * subtracts half the window's size.
 */
#include "platform/ui/windowplace.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

void PlaceAtPosition(QWidget& window, TPosition position)
{
    window.adjustSize();
    QRect area;
    switch (position) {
    case poScreenCenter:
    case poDesktopCenter:
        if (QScreen* s = QGuiApplication::primaryScreen())
            area = s->availableGeometry();
        break;
    case poMainFormCenter:
    case poOwnerFormCenter:
        if (QWidget* w = window.parentWidget() ? window.parentWidget() : QApplication::activeWindow())
            area = w->frameGeometry();
        break;
    default: break;
    }
    // Still invalid when no screen or parent was found; the window then stays put.
    if (area.isValid())
        window.move(area.center() - window.rect().center());
}
