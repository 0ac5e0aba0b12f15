#pragma once
// The preferences wizard: eight pages of settings (port, dialling, modem
// strings, fax class and speed for sending and for receiving, the user's name
// and number, receive options, the arrival sound and printing on receipt),
// paged with Back and Next or the page list, and finished with Finish.
//
// The caller copies the settings in (prefsettings.h), shows the wizard
// modally and, on OK, copies them back; runpreferences.h does all of that.
// The wizard owns a serial port and a send component that it lends to the
// find-modem and fax-class dialogs; it asks nothing of the modem itself.

#include <QDialog>
#include <QStringList>

#include "faxprotocol/fxfax.h"
#include "platform/base/componentowner.h"
#include "platform/serial/fxcomport.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TPrefRadioGroup;

class TPreferences : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPageCount = 8;

    explicit TPreferences(QWidget* parent = nullptr);
    ~TPreferences() override;

    // Set by the caller before the wizard is shown: the program has no serial
    // port setting yet, so the user pages through to the last page before
    // Finish is offered.
    bool FirstRun = false;

    // ---- frame ----
    QLabel* PageLabel;
    QComboBox* PageCombo;
    QStackedWidget* Notebook1;
    QPushButton* Helpbutton;
    QPushButton* BackButton;
    QPushButton* Nextbutton;
    QPushButton* Finishbutton;
    QPushButton* Cancelbutton;

    // ---- page 0: Wizard Information ----
    QLabel* FirstTimeLabel;
    // ---- page 1: Modem and Communications Port ----
    TPrefRadioGroup* ComPort;
    QPushButton* FindModemButton;
    TPrefRadioGroup* ToneOrPulse;
    QLineEdit* ResetString;
    QLineEdit* ResetAfterString;
    // ---- page 2: Sending Faxes - Part 1 ----
    TPrefRadioGroup* FaxClass;
    QPushButton* CheckFaxClassButton;
    QComboBox* TransferRate;
    QLineEdit* ModemInit;
    QPushButton* GenericInitbutton;
    QPushButton* GenericUSRInitButton;
    QPushButton* HelpWithInitbutton;
    // ---- page 3: Sending Faxes - Part 2 ----
    QLineEdit* Name;
    QLineEdit* FaxNumber;
    QCheckBox* UseECM;
    QLineEdit* DialPrefix;
    // ---- page 4: Sending Faxes - Part 3 ----
    QLineEdit* DialAttempts;
    QLineEdit* RetryWait;
    QLineEdit* TimeOut;
    QCheckBox* CheckBlindDial;
    QCheckBox* CheckIgnoreBusy;
    // ---- page 5: Receiving Faxes - Part 1 ----
    TPrefRadioGroup* FaxClassReceive;
    QPushButton* CheckRecFaxClassbutton;
    QPushButton* RecClassSameAsSendButton;
    QComboBox* TransferRateReceive;
    QPushButton* RecBPSSameAsSendButton;
    QLineEdit* ModemInitReceive;
    QPushButton* RecInitSameAsSendButton;
    QPushButton* GenericInitRecButton;
    QPushButton* GenericUSRInitRECbutton;
    QPushButton* HelpWithInitRECButton;
    // ---- page 6: Receiving Faxes - Part 2 ----
    TPrefRadioGroup* AnswerOnRing;
    QCheckBox* ReceiveAtStartup;
    QCheckBox* UseECMReceive;
    // ---- page 7: Receiving Faxes - Part 3 ----
    QLineEdit* WaveFileEdit;
    QPushButton* SelectWavButton;
    QPushButton* PlayWAVbutton;
    QPushButton* NoWAVButton;
    QCheckBox* PrintFaxOnReceipt;
    QComboBox* PrintFaxOnReceiptPrinter;

    // ---- components without a window: the probe's port and fax component ----
    TFxComponentOwner Components;
    TFxComPort FxComPort1;
    TFxSendFax FxSendFax1;

    int CurrentPage() const;

    void FormCreate();
    void FormActivate();
    void SetButtons();
    void BackButtonClick();
    void NextbuttonClick();
    void PageComboClick(int page);
    void HelpButtonClick();
    void FinishbuttonClick();
    void CancelbuttonClick();
    void FindModemButtonClick();
    // Both Check Fax Class buttons: the group of the sender's page is offered the class.
    void CheckFaxClassButtonClick(QPushButton* sender);
    void GenericInitbuttonClick();
    void GenericUSRInitButtonClick();
    void GenericInitRecButtonClick();
    void GenericUSRInitRECbuttonClick();
    void HelpWithInitbuttonClick();
    void RecClassSameAsSendButtonClick();
    void RecBPSSameAsSendButtonClick();
    void RecInitSameAsSendButtonClick();
    void SelectWavButtonClick();
    void PlayWAVbuttonClick();
    void NoWAVButtonClick();

    // The controls as they stand are the ones the settings put in; Cancel
    // asks whether to save only when something differs from them.
    void MarkUnchanged();
    bool Changed() const;

protected:
    void showEvent(QShowEvent* event) override;
    // Escape and the title bar's close are Cancel.
    void reject() override;

private:
    void BuildFrame();
    QWidget* BuildInformationPage();
    QWidget* BuildPortPage();
    QWidget* BuildSendingPage1();
    QWidget* BuildSendingPage2();
    QWidget* BuildSendingPage3();
    QWidget* BuildReceivingPage1();
    QWidget* BuildReceivingPage2();
    QWidget* BuildReceivingPage3();
    void Connect();
    void GoToPage(int page);
    void OfferInitString(const char* question, const char* caption, const char* initString, QLineEdit* into);

    QStringList unchanged_;
};
