/*
 * Routes the opening and closing of serial devices to scripted modems held in a map keyed by
 * device name. ModemOn, SilentModemOn and MissingOn fill that map, and each open looks the name up
 * afresh, so a port must be set up before the code under test opens it. The modems share one
 * virtual clock.
 */
#include "scriptedports.h"

#include <map>

#include "platform/base/fxerrors.h"
#include "platform/base/clock.h"
#include "platform/serial/comnumbers.h"
#include "platform/serial/comport.h"
#include "testing/modem/fakemodem.h"
#include "platform/serial/fxcomport.h"
#include "platform/serial/termiosport.h"

namespace {

// A modem's answer comes this long after the command.
constexpr int64_t kAnswerDelayMs = 20;

class TLine : public TScriptedModemLine {
public:
    explicit TLine(VirtualClock& clock) : Modem(std::make_shared<FakeModemPort>(clock)) {}
    void Answer(const std::string& command) override { Modem->AddReply(command, "OK", kAnswerDelayMs); }
    std::vector<std::string> Commands() const override { return Modem->Commands(); }
    std::shared_ptr<FakeModemPort> Modem;
};

} // namespace

struct TScriptedPorts::TImpl {
    VirtualClock clock;
    // Declared after clock, so it is destroyed before the clock it refers to.
    ScopedClock use{clock};
    std::map<std::string, std::shared_ptr<TLine>> devices;
    int opens = 0, closes = 0;
};

TScriptedPorts::TScriptedPorts() : impl_(std::make_unique<TImpl>())
{
    TImpl* impl = impl_.get();
    SetPortDeviceFuncs(
        [impl](const std::string& device, const SerialPortOptions&, std::string* text) -> int32_t {
            auto it = impl->devices.find(device);
            // A device never set up and one marked missing by a null entry fail alike, and neither
            // counts in opens.
            if (it == impl->devices.end() || !it->second) {
                if (text)
                    *text = "no such device";
                return ecBadId;
            }
            ++impl->opens;
            return RegisterPort(it->second->Modem);
        },
        [impl](int32_t handle) {
            ++impl->closes;
            UnregisterPort(handle);
        });
}

TScriptedPorts::~TScriptedPorts()
{
    // Runs before impl_ is freed, because the installed functions hold a raw pointer to it.
    SetPortDeviceFuncs(nullptr, nullptr);
}

std::shared_ptr<TScriptedModemLine> TScriptedPorts::ModemOn(int com, const std::vector<std::string>& answered)
{
    auto line = std::make_shared<TLine>(impl_->clock);
    line->Modem->UnknownReply = "ERROR";
    for (const std::string& c : answered)
        line->Answer(c);
    // Replaces whatever this COM number had; a later open gets the new modem.
    impl_->devices[DefaultComDevice(com)] = line;
    return line;
}

std::shared_ptr<TScriptedModemLine> TScriptedPorts::SilentModemOn(int com)
{
    auto line = std::make_shared<TLine>(impl_->clock);
    line->Modem->UnknownReply = "";
    impl_->devices[DefaultComDevice(com)] = line;
    return line;
}

void TScriptedPorts::MissingOn(int com)
{
    impl_->devices[DefaultComDevice(com)] = nullptr;
}

int TScriptedPorts::Opens() const
{
    return impl_->opens;
}

int TScriptedPorts::Closes() const
{
    return impl_->closes;
}
