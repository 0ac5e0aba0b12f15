/*
 * Stores each window's position in the program's ini file and brings it back where it can be seen.
 * Saving writes the window's edges to a section named after its class and screen resolution.
 * Restoring reads them, picks the screen they overlap most, fits the rectangle into it and saves
 * the result again; with nothing stored, the window is centred instead. The geometry functions
 * work on plain rectangles, while the unnamed-namespace helpers ask Qt for screens and windows, so
 * a QApplication must exist.
 */
#include "app/services/formplacement.h"

#include "app/services/settings.h"
#include "platform/files/paths.h"
#include "platform/text/asciitext.h"
#include "platform/ini/inifile.h"

#include <algorithm>

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

// "TMainScreen" gives "TMainScreen_Placement" at 96 dpi or less and "TMainScreen_Placement144" at
// 144 dpi, so a position stored at one scaling is not applied at another.
std::string PlacementSectionName(std::string_view className, int dpi)
{
    std::string name = std::string(className) + "_Placement";
    if (dpi > 96)
        name += std::to_string(dpi);
    return name;
}

// With no overlap at all the first screen wins, so the caller should list the preferred one first;
// equal overlaps also keep the earlier screen. An empty list returns r itself, which KeepOnScreen
// then leaves unchanged.
QRect ChooseScreen(const QRect& r, const QList<QRect>& screens)
{
    if (screens.isEmpty())
        return r;
    QRect best = screens.front();
    long long bestArea = 0;
    for (const QRect& s : screens) {
        const QRect common = s.intersected(r);
        // The 1LL factor widens the product before it is computed, so a large area cannot overflow
        // int.
        const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
        if (area > bestArea) {
            bestArea = area;
            best = s;
        }
    }
    return best;
}

QRect KeepOnScreen(const QRect& r, const QRect& screen)
{
    // Shortens first, then shifts. On a screen from 0 to 1920, a start of 1800 with length 400
    // would end at 2200, so the start becomes 1520. The start check comes last and cannot push the
    // far edge out again, because the length is already at most the screen's.
    const auto fit = [](int start, int length, int screenStart, int screenLength, int& outStart, int& outLength) {
        outLength = std::min(length, screenLength);
        outStart = start;
        if (outStart + outLength > screenStart + screenLength)
            outStart = screenStart + screenLength - outLength;
        if (outStart < screenStart)
            outStart = screenStart;
    };
    int left, width, top, height;
    fit(r.left(), r.width(), screen.left(), screen.width(), left, width);
    fit(r.top(), r.height(), screen.top(), screen.height(), top, height);
    return QRect(left, top, width, height);
}

// A form 400 wide over a reference at 100 with width 1000 starts at 100 + 300 = 400. A form larger
// than the reference sticks out equally on both sides.
QPoint CenteredTopLeft(const QSize& form, const QRect& reference)
{
    return QPoint(reference.left() + (reference.width() - form.width()) / 2,
                  reference.top() + (reference.height() - form.height()) / 2);
}

namespace {

std::string FormClassName(const QWidget* form)
{
    // Qt reports the name with its namespace, which is cut off here. A class without Q_OBJECT
    // reports its nearest base that has it, and would share that section.
    std::string name = form->metaObject()->className();
    if (const size_t colon = name.rfind(':'); colon != std::string::npos)
        name.erase(0, colon + 1);
    return name;
}

bool IsMainScreenClass(const std::string& name)
{
    return EqualsIgnoreCase(name, "TMainScreen");
}

// Can still be null when there is no screen; the callers then use 96 dpi or a 1024 x 768 area.
QScreen* ScreenOf(const QWidget* w)
{
    QScreen* s = w ? w->screen() : nullptr;
    return s ? s : QGuiApplication::primaryScreen();
}

int DotsPerInch(const QWidget* form)
{
    QScreen* s = ScreenOf(form);
    return s ? qRound(s->logicalDotsPerInch()) : 96;
}

QRect ScreenArea(const QWidget* w)
{
    QScreen* s = ScreenOf(w);
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

// The primary screen goes first because ChooseScreen falls back to the first entry.
QList<QRect> ScreenAreas()
{
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            areas << s->availableGeometry();
    return areas;
}

// The except argument keeps the main window from finding itself while it is being centred.
QWidget* MainScreen(const QWidget* except)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != except && IsMainScreenClass(FormClassName(w)))
            return w;
    return nullptr;
}

} // namespace

void SaveFormPlacement(QWidget* form)
{
    const std::string section = PlacementSectionName(FormClassName(form), DotsPerInch(form));
    const Qt::WindowStates state = form->windowState();
    QRect r = form->geometry();
    // A maximized, minimized or full-screen window stores its normal rectangle, so that it can
    // later return to that size.
    if (state & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen)) {
        const QRect normal = form->normalGeometry();
        if (normal.isValid())
            r = normal;
    }
    try {
        TIniFile ini(IniFileName());
        ini.SetAutoFlush(false);
        ini.WriteInteger(section, "Left", r.left());
        ini.WriteInteger(section, "Top", r.top());
        // Right and Bottom are stored as start plus size: left 100 and width 400 give 500, where
        // QRect::right() would give 499. RestoreFormPlacement subtracts accordingly.
        ini.WriteInteger(section, "Right", r.left() + r.width());
        ini.WriteInteger(section, "Bottom", r.top() + r.height());
        ini.WriteBool(section, "Maximized", (state & Qt::WindowMaximized) != 0);
        ini.UpdateFile();
    } catch (const EIniFileException&) {
        // A placement that cannot be stored is simply not remembered.
    }
}

void RestoreFormPlacement(QWidget* form)
{
    const std::string section = PlacementSectionName(FormClassName(form), DotsPerInch(form));
    bool maximized;
    {
        // The inner block ends this reader's life before SaveFormPlacement opens the same file for
        // writing.
        const TIniFile ini(IniFileName());
        const int left = ini.ReadInteger(section, "Left", 0);
        const int top = ini.ReadInteger(section, "Top", 0);
        const int right = ini.ReadInteger(section, "Right", 0);
        const int bottom = ini.ReadInteger(section, "Bottom", 0);
        maximized = ini.ReadBool(section, "Maximized", form->isMaximized());
        // Zero is the default for a missing entry and so marks a window without a stored
        // placement.
        if (bottom == 0) {
            CenterOnMainScreen(form);
        } else {
            QRect r(left, top, right - left, bottom - top);
            // A hand-made rectangle without area keeps the form's own size.
            if (r.width() <= 0 || r.height() <= 0)
                r.setSize(form->size());
            form->setGeometry(KeepOnScreen(r, ChooseScreen(r, ScreenAreas())));
        }
    }
    // Set after the geometry, so the rectangle above remains the size to return to from maximized.
    if (maximized)
        form->setWindowState(form->windowState() | Qt::WindowMaximized);
    SaveFormPlacement(form);
}

// A window not shown yet has the toolkit's default size until its layout is
// first activated on show: take the size it will open with, as show() would,
// so that a dialog sized by its layout is centred at its real size.
void TakeSizeOfFirstShow(QWidget* form)
{
    if (form->isVisible())
        return;
    form->ensurePolished();
    if (QLayout* layout = form->layout())
        layout->activate();
    // WA_Resized marks a size that was set explicitly; such a size is kept.
    if (!form->testAttribute(Qt::WA_Resized))
        form->adjustSize();
}

void CenterOnMainScreen(QWidget* form)
{
    QWidget* main = MainScreen(form);
    TakeSizeOfFirstShow(form);
    const QSize size = form->frameGeometry().size();
    QPoint topLeft;
    // The screen is the reference when the form is the main window itself, when there is no main
    // window, or when that one is maximized. Otherwise the form is centred over the main window's
    // frame.
    if (IsMainScreenClass(FormClassName(form)) || !main || main->isMaximized())
        topLeft = CenteredTopLeft(size, ScreenArea(main ? main : form));
    else
        topLeft = CenteredTopLeft(size, main->frameGeometry());
    form->move(topLeft);

    const Qt::WindowFlags flags = form->windowFlags();
    if ((flags & Qt::WindowMaximizeButtonHint) && !(flags & Qt::WindowSystemMenuHint)) {
        const bool visible = form->isVisible();
        form->setWindowFlags(flags | Qt::WindowSystemMenuHint);
        // Changing the flags hides a window in Qt, so one that was visible has to be shown again.
        if (visible)
            form->show();
    }
}
