#include "app/windows/main/hints.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {

// The style in use, with the hint pause of the program.
class THintPauseStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int PauseMs = kHintPauseMs;

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return PauseMs;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// Swallows every hint while hints are off.
class THintFilter : public QObject {
public:
    using QObject::QObject;
    bool Shown = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!Shown && event->type() == QEvent::ToolTip)
            return true;
        return QObject::eventFilter(watched, event);
    }
};

QPointer<THintFilter> g_filter;

THintFilter* Filter()
{
    if (!g_filter) {
        g_filter = new THintFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(g_filter);
    }
    return g_filter;
}

} // namespace

void SetHintPause(int pauseMs)
{
    auto* style = dynamic_cast<THintPauseStyle*>(QApplication::style());
    if (!style) {
        // The proxy takes the style in use as its base, so nothing else changes.
        style = new THintPauseStyle(QStyleFactory::create(QApplication::style()->name()));
        QApplication::setStyle(style);
    }
    style->PauseMs = pauseMs;
}

void SetHintsShown(bool shown)
{
    Filter()->Shown = shown;
}

bool HintsShown()
{
    return Filter()->Shown;
}
