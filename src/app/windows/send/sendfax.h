#pragma once

// "Send Fax": the dialog from which one built fax file is sent.  It shows the
// settings that a send uses (port, fax class, dialling, the user's name and
// station id, modem init, speed, error control) and the number to dial; Send
// opens the port and starts the send component, whose status window follows
// the call, and the finish tells the user the result.  The user may send
// again from the same dialog.  The opener presets the controls and reads
// them, and SendResult, back when the dialog has closed.
//
// The opener's part:
//   TSendFaxForm form(parent);
//   form.FaxFileName = file;  form.InitialPhone = phone;  ... controls ...
//   form.exec();
//   ... form.SendResult, form.SentAt, the controls ...

#include <string>

#include <QDateTime>
#include <QDialog>
#include <QString>

#include "platform/base/componentowner.h"
#include "faxprotocol/fxfax.h"
#include "faxprotocol/qt/fxfaxstatus.h"
#include "platform/serial/fxcomport.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QtNoticeBridge;
class TPZLabel;
class TRadioGroup;

// The result text of a dialog that sent nothing.
inline constexpr char kSendCancelled[] = "Cancelled";
// The result text of a send that went through.
inline constexpr char kSendSent[] = "Sent";

// A text that is a whole number a dial setting can hold (0..65535), blanks
// around it allowed.
bool ParseDialNumber(const QString& text, uint16_t& value);

class TSendFaxForm : public QDialog {
    Q_OBJECT
public:
    explicit TSendFaxForm(QWidget* parent = nullptr);
    ~TSendFaxForm() override;

    TRadioGroup* ComPort;
    TRadioGroup* sfFaxClass;
    TRadioGroup* sfToneOrPulse;
    QLineEdit* sfusername;
    QLineEdit* sfStationID;
    QLineEdit* sfDialPrefix;
    QCheckBox* DisablePrefix;
    QLineEdit* sfPhoneNumber;
    QLineEdit* sfModemInit;
    QComboBox* TransferRate;
    QLineEdit* sfDialAttempts;
    QLineEdit* sfRetryWait;
    QLineEdit* sfTimeOut;
    QCheckBox* CheckBlindDial;
    QCheckBox* CheckIgnoreBusy;
    QCheckBox* UseECM;
    QPushButton* SendFaxButton;
    QPushButton* Helpbutton;
    QPushButton* ExplorerButton1;
    QPushButton* FindModemButton;
    QPushButton* CheckFaxClassButton;
    QPushButton* CloseButton;
    TPZLabel* status;

    // The form's components, in the order they are made (the status window
    // before the send component that looks for it).
    TFxComponentOwner Components;
    TFxComPort FxComPort1;
    TFxFaxStatus FxFaxStatus1;
    TFxSendFax FxSendFax1;

    // A session is being started or is running.
    bool SendBusy = false;
    bool FirstActivation = true;
    // Set by the opener: the fax file to send and the number first shown.
    std::string FaxFileName;
    QString InitialPhone;
    // "Cancelled" until a session has finished, then its result text.
    QString SendResult;
    // When a session of this dialog last went through; invalid when none
    // did.  A later failed attempt leaves it, so that the record still says
    // the fax was sent.
    QDateTime SentAt;
    // The header line made by BuildHeader.
    std::string HeaderText;

    void FormCreate();
    void FormActivate();
    void FormClose();
    void SendFaxButtonClick();
    void CloseButtonClick();
    void HelpButtonClick();
    void ExplorerButton1Click();
    void FindModemButtonClick();
    void CheckFaxClassButtonClick();
    void FxSendFax1FaxFinish(TFxCustomAbstractFax* CP, int32_t ErrorCode);
    void BuildHeader();
    // Puts the controls into FxSendFax1 (the property table of a send).
    void SetUpSendFax();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Esc presses Close.
    void reject() override;

private:
    void SetStatus(const QString& text);
    void MakeControls();
    void SetUpComponents();
    QtNoticeBridge* bridge_;
};
