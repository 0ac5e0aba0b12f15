/*
 * Answers the port component's device opens from a table in place of real hardware. SetUp installs
 * an open and a close function; ModemOn, FailureOn and ThrowOn fill the table under the name
 * DefaultComDevice gives, and OpenOn then opens the port against it. An entry leads to a
 * registered fake modem, an error code or an exception. The modems share one virtual clock, which
 * NowMs reads.
 */
#include "testing/app/modemfixture.h"

#include "app/services/modemport.h"
#include "platform/base/fxerrors.h"
#include "platform/base/clock.h"
#include "platform/serial/comnumbers.h"
#include "platform/serial/comport.h"
#include "testing/modem/fakemodem.h"
#include "platform/serial/termiosport.h"
#include "testing/util/tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>

struct ModemPortTest::Impl {
    struct Device {
        std::shared_ptr<FakeModemPort> modem; // null: the open fails with code
        int code = 0;
        std::string text;
        bool throwPlain = false;
    };
    // Declared first, so destroyed last: each modem in devices takes itself off this clock in its
    // destructor.
    VirtualClock clock;
    ScopedClock useClock{clock};
    std::map<std::string, Device> devices;
    testing_fx::TTempDir home{"modemport"};
    std::unique_ptr<testing_fx::TScopedDataHome> dataHome;
};

void TScriptedModem::AddReply(const std::string& command, const std::string& reply, int64_t delayMs)
{
    modem_->AddReply(command, reply, delayMs);
}

std::string TScriptedModem::Output() const
{
    return modem_->Output();
}

std::vector<std::string> TScriptedModem::Commands() const
{
    return modem_->Commands();
}

ModemPortTest::ModemPortTest() : impl_(std::make_unique<Impl>()) {}

ModemPortTest::~ModemPortTest() = default;

void ModemPortTest::SetUp()
{
    // A data folder of its own, so that no "[Ports]" of the user's applies.
    impl_->dataHome = std::make_unique<testing_fx::TScopedDataHome>(impl_->home.Path());
    // The functions hold a bare pointer, good until TearDown removes them, which comes before
    // impl_ is destroyed.
    Impl* impl = impl_.get();
    SetPortDeviceFuncs(
        [impl](const std::string& device, const SerialPortOptions&, std::string* text) -> int32_t {
            auto it = impl->devices.find(device);
            if (it == impl->devices.end())
                return ecBadId;
            if (it->second.throwPlain)
                throw std::runtime_error("device table damaged");
            if (!it->second.modem) {
                if (text)
                    *text = it->second.text;
                return it->second.code;
            }
            return RegisterPort(it->second.modem);
        },
        [](int32_t handle) { UnregisterPort(handle); });
}

void ModemPortTest::TearDown()
{
    // Close first, while the functions that SetUp installed are still in place.
    port.SetOpen(false);
    SetPortDeviceFuncs(nullptr, nullptr);
    impl_->dataHome.reset();
}

TScriptedModem ModemPortTest::ModemOn(int com)
{
    auto modem = std::make_shared<FakeModemPort>(impl_->clock);
    // The modem's own default is "ERROR"; empty means silence for a command without a reply.
    modem->UnknownReply = "";
    // A later call for the same COM number replaces the entry.
    impl_->devices[DefaultComDevice(com)] = Impl::Device{modem, 0, {}, false};
    return TScriptedModem(modem);
}

void ModemPortTest::FailureOn(int com, int code, std::string text)
{
    impl_->devices[DefaultComDevice(com)] = Impl::Device{nullptr, code, std::move(text), false};
}

void ModemPortTest::ThrowOn(int com)
{
    impl_->devices[DefaultComDevice(com)] = Impl::Device{nullptr, 0, {}, true};
}

void ModemPortTest::OpenOn(int com)
{
    port.SetComNumber(com);
    std::string message;
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_TRUE(OpenComPort(port, message)) << message;
}

int64_t ModemPortTest::NowMs() const
{
    return impl_->clock.NowMs();
}
