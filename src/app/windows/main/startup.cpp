/*
 * Judges from the command line and the environment whether a window can be opened, and guards the
 * creation of the application object with a message handler. The handler and the two guard calls
 * share g_held and g_previous: the first call sets both, the second puts the old handler back and
 * replays what was held. The calls therefore belong in pairs and do not nest.
 */
#include "app/windows/main/startup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include <QString>
#include <QtGlobal>

namespace {

constexpr char kProgram[] = "morvane: ";

// A variable that is set but empty counts as unset.
bool Set(const char* value)
{
    return value && *value;
}

// Platforms that open a window on a desktop of their own need its address;
// the others (offscreen, vnc, framebuffers) need none.
bool PlatformUsable(std::string_view name, const char* display, const char* waylandDisplay)
{
    if (name == "xcb")
        return Set(display);
    // Comparing only the first seven characters also accepts longer names such as "wayland-egl".
    if (name.substr(0, 7) == "wayland")
        return Set(waylandDisplay);
    return !name.empty();
}

QtMessageHandler g_previous = nullptr;
struct THeldMessage {
    QtMsgType Type;
    const char* Category; // the categories' names are static texts
    QString Text;
};
std::vector<THeldMessage>* g_held = nullptr;

void GuardHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Qt aborts the process once a handler returns from a fatal message, so the process has to end
    // in here.
    if (type == QtFatalMsg) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        std::string where;
        if (Set(wayland))
            where += std::string(" WAYLAND_DISPLAY=") + wayland;
        if (Set(display))
            where += std::string(" DISPLAY=") + display;
        // Each part is added with a leading space, which the + 1 drops: " DISPLAY=:0" is printed
        // as "DISPLAY=:0".
        std::fprintf(stderr, "%scannot open a window: the display could not be used (%s).\n", kProgram,
                     where.empty() ? "none is set" : where.c_str() + 1);
        std::fflush(stderr);
        std::_Exit(kNoDisplayExitStatus);
    }
    if (g_held)
        g_held->push_back({type, context.category, text});
}

} // namespace

std::string NoDisplayReason(const char* platform, const char* display, const char* waylandDisplay)
{
    // Unset, the platform layer tries Wayland and then X11.
    std::string_view names = Set(platform) ? std::string_view(platform) : std::string_view("wayland;xcb");
    // One usable name is enough. With "wayland;xcb" and only DISPLAY set, wayland fails, xcb
    // passes and the result is empty.
    while (!names.empty()) {
        const size_t end = names.find(';');
        std::string_view name = names.substr(0, end);
        // "xcb:option" style arguments name the platform before the colon.
        name = name.substr(0, name.find(':'));
        if (PlatformUsable(name, display, waylandDisplay))
            return {};
        names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
    }
    return std::string(kProgram) + "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                                   "start Morvane from a desktop session.";
}

std::string NoDisplayReason(int argc, char** argv)
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // The bound i + 1 keeps an option without a value from being read; the last -platform given
    // wins over earlier ones and the environment.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            platform = argv[i + 1];
    return NoDisplayReason(platform, std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"));
}

void BeginDisplayGuard()
{
    g_held = new std::vector<THeldMessage>;
    g_previous = qInstallMessageHandler(GuardHandler);
}

void EndDisplayGuard()
{
    // The old handler goes back before the replay, so that replayed messages are not held again.
    qInstallMessageHandler(g_previous);
    std::vector<THeldMessage>* held = g_held;
    g_held = nullptr;
    if (!held)
        return;
    // The platform layer started: what it said on the way is worth passing on.
    for (const THeldMessage& m : *held) {
        const QMessageLogContext context(nullptr, 0, nullptr, m.Category);
        if (g_previous)
            g_previous(m.Type, context, m.Text);
        else
            qt_message_output(m.Type, context, m.Text);
    }
    delete held;
}
