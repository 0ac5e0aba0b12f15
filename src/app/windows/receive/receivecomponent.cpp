/*
 * Adapts the fax engine's receiver to the interface that receive mode drives. Calls go straight
 * down to the engine object, and its events come back up through lambdas that drop the sender and
 * call the handlers the owner has assigned. The lambdas hold this object's address, so it must
 * stay where it was made, as it does behind the returned pointer. The port must outlive the
 * component, since the engine is given only its address.
 */
#include "app/windows/receive/receivecomponent.h"

#include "platform/base/componentowner.h"
#include "faxprotocol/fxfax.h"
#include "platform/notices/qt/noticebridge.h"

namespace {

class TFxReceiveComponent final : public IReceiveComponent {
public:
    explicit TFxReceiveComponent(TFxCustomComPort& port) : fax_(&form_)
    {
        fax_.SetNoticeSink(&bridge_);
        fax_.SetComPort(&port);
        fax_.SetStationID("FX RcvFax");
        fax_.SetFaxFileExt("FXI");
        fax_.SetConstantStatus(true);
        // The handler is looked up when the event fires, so the owner can set it after
        // construction; an unset one is skipped, because calling an empty std::function throws.
        // accept goes through by reference: the handler's answer reaches the engine, and without a
        // handler the engine's own value stands.
        fax_.OnFaxAccept = [this](TFxCustomAbstractFax*, bool& accept) {
            if (OnFaxAccept)
                OnFaxAccept(accept);
        };
        fax_.OnFaxStatus = [this](TFxCustomAbstractFax*, bool first, bool last) {
            if (OnFaxStatus)
                OnFaxStatus(first, last);
        };
        fax_.OnFaxError = [this](TFxCustomAbstractFax*, int32_t code) {
            if (OnFaxError)
                OnFaxError(code);
        };
        fax_.OnFaxLog = [this](TFxCustomAbstractFax*, TFaxLogCode code) {
            if (OnFaxLog)
                OnFaxLog(code);
        };
        fax_.OnFaxFinish = [this](TFxCustomAbstractFax*, int32_t code) {
            if (OnFaxFinish)
                OnFaxFinish(code);
        };
    }

    void SetFaxClass(TFaxClass value) override { fax_.SetFaxClass(value); }
    void SetStationID(const std::string& value) override { fax_.SetStationID(value); }
    void SetAnswerOnRing(uint16_t value) override { fax_.SetAnswerOnRing(value); }
    void SetDesiredBPS(uint16_t value) override { fax_.SetDesiredBPS(value); }
    void SetDesiredECM(bool value) override { fax_.SetDesiredECM(value); }
    std::string ModemInit() const override { return fax_.ModemInit(); }
    void SetModemInit(const std::string& value) override { fax_.SetModemInit(value); }
    void SetDestinationDir(const std::string& value) override { fax_.SetDestinationDir(value); }

    void StartReceiveSession() override { fax_.StartReceiveSession(); }
    void AbortSession() override { fax_.AbortSession(); }
    bool SessionRunning() const override { return fax_.SessionRunning(); }

    std::string FaxFile() const override { return fax_.FaxFile(); }
    uint16_t StatusCode() const override { return fax_.StatusCode(); }
    std::string StatusText(int code) const override { return fax_.StatusText(code); }
    std::string RemoteStationID() const override { return fax_.RemoteStationID(); }
    uint16_t ProgressPageNumber() const override { return fax_.ProgressPageNumber(); }

private:
    // The bridge outlives the component, which stops its session when it goes.
    QtNoticeBridge bridge_;
    // Declared before fax_, whose constructor takes its address, and so destroyed after it.
    TFxComponentOwner form_;
    TFxReceiveFax fax_;
};

} // namespace

std::unique_ptr<IReceiveComponent> MakeFxReceiveComponent(TFxCustomComPort& port)
{
    return std::make_unique<TFxReceiveComponent>(port);
}
