#pragma once

// The arithmetic of window placement, apart from the windows themselves.

#include <string>
#include <string_view>

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// "<class>_Placement", with the pixels per inch appended when above 96.
std::string PlacementSectionName(std::string_view className, int dpi);

// The screen that holds most of r; the first (primary) one when none does.
QRect ChooseScreen(const QRect& r, const QList<QRect>& screens);

// r moved (and, when larger than the screen, cut) so that all four edges lie
// on the screen; a stored placement may come from a screen that is gone.
QRect KeepOnScreen(const QRect& r, const QRect& screen);

// Top-left corner that centres a form of the given size over a reference
// rectangle; halves round toward zero, so a larger form gets a negative offset.
QPoint CenteredTopLeft(const QSize& form, const QRect& reference);
