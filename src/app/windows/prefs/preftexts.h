/*
 * Holds the wording of the wizard as constants that the code and the tests share by meaning,
 * grouped by the page they appear on. In captions "&" marks the mnemonic, while in notes it stands
 * for itself. The item arrays are more than wording: an item's position is tied to the value kept
 * in the settings, so their order must not change. The callers seen in the prefs code read the
 * texts as Latin-1, so a character beyond ASCII in a UTF-8 source would come out wrong.
 */
#pragma once
// The wizard's fixed texts: captions, page titles, the numbered notes of each
// page and the hints of its controls. A "\r" breaks a line, as in every
// message text of the program.

namespace preftexts {

// The frame test spells this title out again, so a new wording needs a change there too.
inline constexpr char kCaption[] = "Preferences Wizard";

// Page i of the notebook has title i.
inline constexpr const char* kPageTitles[] = {
    "Wizard Information",     "Modem and Communications Port", "Sending Faxes - Part 1",   "Sending Faxes - Part 2",
    "Sending Faxes - Part 3", "Receiving Faxes - Part 1",      "Receiving Faxes - Part 2", "Receiving Faxes - Part 3",
};

// ---- frame ----
inline constexpr char kHelp[] = "&Help";
inline constexpr char kHelpHint[] = "Get Windows help for Preferences";
// There is no "&" here or in kNext: these two have no Alt key, though Enter presses Next on every
// page but the last.
inline constexpr char kBack[] = "< Back";
inline constexpr char kBackHint[] = "Go back to the previous page";
inline constexpr char kNext[] = "Next >";
// Page 7 is the last, and Next is disabled there.
inline constexpr char kNextHint[] = "Go on to the next page";
// On a first run the button with this caption stays disabled until page 7 is reached.
inline constexpr char kFinish[] = "&Finish";
inline constexpr char kFinishHint[] = "Save the preferences and close the wizard";
// The mnemonic is L. C is used by "Fax &class" on pages 2 and 5 and by "&Choose" on page 7, and
// the frame is visible together with each of them.
inline constexpr char kCancel[] = "Cance&l";
inline constexpr char kCancelHint[] = "Cancel changes to preferences";
// A jump through this list may skip pages even on a first run; Finish then depends only on the
// page now shown.
inline constexpr char kPageComboHint[] = "Go straight to one page of the wizard";

// ---- questions ----
inline constexpr char kSaveQuestion[] = "Save changes?";
// Caption of the question on Finish and Cancel, and also of the two messages RunPreferences shows
// after the wizard has closed.
inline constexpr char kSaveCaption[] = "Save Preferences";
// One line for each entry that was no whole number: its text, the field, the kept value.
inline constexpr char kNotANumber[] = "\"%1\" is not a whole number: %2 stays %3.";

// ---- page 0 ----
inline constexpr char kWelcome[] = "This wizard sets Morvane up to send and receive faxes with your fax modem.\r\r"
                                   "Go from page to page with Next > and < Back, or pick a page from the list above. "
                                   "Help explains the settings of the page you are on.\r\r"
                                   "Finish saves your changes. Cancel leaves the preferences as they were.";
// Shown on page 0 of a first run only. The two settings it names are on pages 1 and 2.
inline constexpr char kFirstTime[] =
    "While the default settings will work for most people, be sure to verify that the COMMUNICATIONS PORT and "
    "FAX CLASS settings are correct before continuing to use the program.";

// ---- page 1 ----
inline constexpr char kPortNote[] =
    "1. Choose the port that your fax modem is connected to. If you are not sure, Find Modem Port "
    "looks for a modem on every port.";
// A group caption without "&", so the group gets no Alt key of its own.
inline constexpr char kPortGroup[] = "Port";
// The position is what Modem.ComPort stores: 0 is Com1 and 5 is Com6. A stored 7 has no item here,
// so none is checked and the 7 is kept.
inline constexpr const char* kPortItems[] = {"Com1", "Com2", "Com3", "Com4", "Com5", "Com6"};
inline constexpr char kPortHint[] = "The communications port of your fax modem";
inline constexpr char kFindModem[] = "Find Modem Port";
inline constexpr char kFindModemHint[] = "Look for a modem on every communications port";
inline constexpr char kDialNote[] = "2. Choose how your telephone line dials.";
inline constexpr char kToneOrPulseGroup[] = "Tone or Pulse";
// Dialing.ToneOrPulse stores the position, 0 for Tone and 1 for Pulse; swapping the two would turn
// round every saved choice.
inline constexpr const char* kToneOrPulseItems[] = {"Tone", "Pulse"};
inline constexpr char kToneOrPulseHint[] = "Tone dialling for almost every line today; pulse for old exchanges";
inline constexpr char kResetNote[] =
    "3. Most modems need no reset strings. Give one only when your modem has to be reset around fax sessions.";
// The double space before "fax" is part of the text that the notes test compares.
inline constexpr char kResetBefore[] = "Use this reset string BEFORE  fax sessions:";
// The "&" must reach the screen. A QLabel underlines the next letter only when it has a buddy, so
// the label with this text must not be given one.
inline constexpr char kResetBeforeNote[] = "(Usually AT&F or blank)";
inline constexpr char kResetBeforeHint[] = "Sent to the modem before every fax session; leave it empty for none";
inline constexpr char kResetAfter[] = "Use this reset string AFTER fax sessions";
inline constexpr char kResetAfterNote[] = "(Usually ATZ or blank)";
// Leaving the field empty is a valid choice and is stored like any other text.
inline constexpr char kResetAfterHint[] = "Sent to the modem after every fax session; leave it empty for none";

// ---- pages 2 and 5: fax class, speed and init string ----
inline constexpr const char* kFaxClassItems[] = {"auto detect", "class 1", "class 2", "class 2.0"};
// Ascending, and used for sending and receiving alike. The settings keep the rate while the list
// works with the position (5 is "14400"), so a new entry also concerns BpsToRateIndex and
// RateIndexToBps.
inline constexpr const char* kRateItems[] = {"2400", "4800", "7200", "9600", "12000", "14400"};
inline constexpr char kCheckFaxClass[] = "Check Fax Class";
inline constexpr char kCheckFaxClassHint[] = "Ask the modem on the chosen port which fax classes it supports";
// The tooltip shows a "\n" for each "\r"; the spaces beside the breaks stay, and the hint test
// compares them too.
inline constexpr char kInitHint[] =
    "If you use an init string here, it will be sent just \rbefore the default init: \r\r('ATE0Q0V1X4S0=0'). "
    "\r\rThe init string should not contain an 'AT' prefix.";
inline constexpr char kGenericInit[] = "Generic init string";
inline constexpr char kGenericInitHint[] = "Use an init string that works with many modems";
inline constexpr char kUsrInit[] = "US Robotics init string";
inline constexpr char kUsrInitHint[] = "Use an init string that works with many US Robotics modems";
inline constexpr char kHelpWithInit[] = "Help with Init strings";
inline constexpr char kHelpWithInitHint[] = "Troubleshooting tips on modems and init strings";
// One caption for page 5. What a button copies is told by its own hint: the class, the rate or the
// init string.
inline constexpr char kSameAsSend[] = "Same as SEND";

inline constexpr char kSendClassNote[] =
    "1. Choose the fax class for sending. Check Fax Class asks your modem which classes it supports and "
    "recommends one.";
// The same mnemonic as in kRecClassGroup. The groups are on different pages, and a shortcut on a
// hidden page does not act, so Alt+C stays unambiguous.
inline constexpr char kSendClassGroup[] = "Fax &class for SENDING Faxes";
inline constexpr char kSendClassHint[] = "The fax class used to send faxes; auto detect lets the modem decide";
inline constexpr char kSendRateNote[] = "2. The highest speed for sending. A lower one can help on a poor line.";
inline constexpr char kSendRate[] = "Transfer Rate (BPS) for SENDING faxes";
inline constexpr char kSendRateHint[] = "The highest transfer rate tried when sending";
inline constexpr char kSendInitNote[] =
    "3. An extra init string for sending, only if your modem needs one. The buttons below offer two that "
    "work with many modems.";

// ---- page 3 ----
inline constexpr char kNameNote[] = "1. Your name goes into the header line at the top of every page you send.";
// The mnemonic works through the label's buddy: Alt+N on page 3 puts the focus into the name
// field.
inline constexpr char kName[] = "Your &name";
inline constexpr char kNameHint[] = "Your name, as the header line of sent pages shows it";
inline constexpr char kFaxNumberNote[] =
    "2. Your own fax number is sent to the other fax machine as your station identifier.";
inline constexpr char kFaxNumber[] = "Your &fax number (Station ID#)";
inline constexpr char kFaxNumberHint[] = "Your fax number, sent as the station identifier";
inline constexpr char kEcmNote[] =
    "3. Error control sends damaged parts of a page again. It is used only when both fax machines support it.";
inline constexpr char kUseEcm[] = "Use Fax Error Control when SENDING";
inline constexpr char kUseEcmHint[] = "Ask for error correction when sending";
inline constexpr char kDialPrefixNote[] =
    "4. A dial prefix is dialled before every number: the digit for an outside line, for example, or a "
    "calling card number.";
// Also reached by its mnemonic, Alt+D, so the label needs the edit as its buddy.
inline constexpr char kDialPrefix[] = "&Dial prefix or Calling Card Number:";
inline constexpr char kDialPrefixHint[] = "Dialled before every fax number";

// ---- page 4 ----
inline constexpr char kAttemptsNote[] =
    "1. How often a number is dialled before Morvane gives up, and how long it waits between two attempts.";
// Shown again in the message about a refused entry, where FieldName drops "&" and the colon; the
// text must still read well in "Dial attempts stays 4."
inline constexpr char kDialAttempts[] = "Dial &attempts:";
// This rule is stated here because TakeNumber refuses anything else, and the user would otherwise
// learn of it only after Finish.
inline constexpr char kDialAttemptsHint[] = "How many times a number is dialled (a whole number)";
// In a refusal message this becomes "Seconds between attempts".
inline constexpr char kRetryWait[] = "&Seconds between attempts:";
inline constexpr char kRetryWaitHint[] = "Seconds to wait before the next attempt (a whole number)";
inline constexpr char kTimeoutNote[] = "2. How long Morvane waits for the other fax machine to answer.";
// Alt+W leads here on page 4 and to the WAV field on page 7; only the page shown answers.
inline constexpr char kTimeOut[] = "Seconds to &wait for a connection after dialling:";
inline constexpr char kTimeOutHint[] = "Seconds to wait for a connection after dialling (a whole number)";
inline constexpr char kBlindNote[] =
    "3. Blind dialling dials without waiting for a dial tone, for lines whose dial tone the modem does not "
    "know. Some modems take ringing for a busy signal: then let them ignore busy signals.";
inline constexpr char kBlindDial[] = "Blind Dial";
inline constexpr char kBlindDialHint[] = "Dial without waiting for a dial tone";
inline constexpr char kIgnoreBusy[] = "Ignore Busy Signal";
inline constexpr char kIgnoreBusyHint[] = "Go on dialling when the modem reports a busy line";

// ---- page 5 ----
inline constexpr char kRecClassNote[] =
    "1. Choose the fax class for receiving. Same as SEND takes the class chosen for sending.";
inline constexpr char kRecClassGroup[] = "Fax &class for RECEIVING Faxes";
inline constexpr char kRecClassHint[] = "The fax class used to receive faxes; auto detect lets the modem decide";
inline constexpr char kRecClassSameHint[] = "Use the fax class chosen for sending";
inline constexpr char kRecRateNote[] = "2. The highest speed for receiving.";
inline constexpr char kRecRate[] = "Transfer Rate (BPS) for RECEIVING faxes";
inline constexpr char kRecRateHint[] = "The highest transfer rate offered when receiving";
inline constexpr char kRecRateSameHint[] = "Use the transfer rate chosen for sending";
inline constexpr char kRecInitNote[] = "3. An extra init string for receiving, only if your modem needs one.";
inline constexpr char kRecInitSameHint[] = "Use the init string chosen for sending";

// ---- page 6 ----
inline constexpr char kRingNote[] = "1. After how many rings Morvane answers a call.";
inline constexpr char kRingGroup[] = "Answer on ring";
// Position plus one is the stored number of rings: "3" is at position 2. The items have to stay
// consecutive from 1 for that sum to hold.
inline constexpr const char* kRingItems[] = {"1", "2", "3"};
inline constexpr char kRingHint[] = "The number of rings before the modem answers";
inline constexpr char kStartupNote[] = "2. Receive mode can start whenever Morvane starts.";
inline constexpr char kAtStartup[] = "Start Receiving at program startup";
inline constexpr char kAtStartupHint[] = "Wait for faxes as soon as Morvane starts";
inline constexpr char kEcmReceiveNote[] = "3. Error control when receiving, for callers that support it.";
inline constexpr char kUseEcmReceive[] = "Use Fax Error Control when RECEIVING";
inline constexpr char kUseEcmReceiveHint[] = "Offer error correction when receiving";

// ---- page 7 ----
inline constexpr char kWavNote[] = "1. A sound to play when a fax has arrived; None plays no sound.";
inline constexpr char kWaveFile[] = "Select &WAV File to play when receiving a fax:";
inline constexpr char kWaveFileHint[] = "The WAV file played when a fax has been received";
inline constexpr char kChoose[] = "&Choose";
inline constexpr char kChooseHint[] = "Choose a WAV file";
inline constexpr char kPlayNow[] = "Play &Now";
inline constexpr char kPlayNowHint[] = "Play the chosen WAV file";
// The button empties the file name, and an empty name is how "no sound" is kept.
inline constexpr char kNone[] = "None";
inline constexpr char kNoneHint[] = "Play no sound when a fax has been received";
inline constexpr char kWavDialogCaption[] = "Select WAV File";
// Written in Qt's filter form, a description with the patterns in brackets. The filter does not
// decide what is accepted; that is the test against kWavMark.
inline constexpr char kWavFilter[] = "WAVE files (*.wav)";
// A chosen name is taken only when its upper-cased form holds this.
inline constexpr char kWavMark[] = ".WAV";
inline constexpr char kPrintNote[] = "2. Every fax can be printed as soon as it has arrived.";
inline constexpr char kPrintOnReceipt[] = "Print each fax as it is received, on the following printer:";
inline constexpr char kPrintOnReceiptHint[] =
    "To print each fax as soon as it is received, check here.\r\rNote: The faxes will be printed using no headers "
    "or footers,\rand one fax per page.";
// The quoted name is the first entry of the printer list, so the two must be spelled alike.
inline constexpr char kPrinterHint[] =
    "Select the printer to print incoming faxes to.\r\rNote: Select 'Default Windows Printer' to always \ruse the "
    "current Windows default printer.";

// ---- init-string presets ----
inline constexpr char kGenericInitString[] = "AT&F&C1&D2&K3S7=55";
// Repeats kGenericInitString word for word; change both together, or the user agrees to one string
// and gets another.
inline constexpr char kGenericInitQuestion[] =
    "We have found the init string\r   AT&F&C1&D2&K3S7=55\rto work well with many non-US Robotics modems.\r"
    "Would you like to use it?";
inline constexpr char kGenericInitCaption[] = "Generic init String";
// Spelled out again in kUsrInitQuestion, with the same need to change both.
inline constexpr char kUsrInitString[] = "&H3&I2&R2S7=90";
inline constexpr char kUsrInitQuestion[] =
    "We have found the init string\r   &H3&I2&R2S7=90\rto work well with many US Robotics modems.\r"
    "Would you like to use it?";
inline constexpr char kUsrInitCaption[] = "US Robotics init String";

} // namespace preftexts
