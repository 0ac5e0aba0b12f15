/*
 * Exercises both modem windows against scripted devices: ModemOn puts a modem on a COM number and
 * FailureOn makes a port fail with a given error code. The window tests call FormActivate
 * directly, so the work is finished when the call returns, except for one that goes through
 * RunFindModem and its modal loop. The two offer functions are also tested alone, with answers
 * queued in the fake UI. That fake also records beeps, cursor changes and message boxes for the
 * checks.
 */
#include "app/windows/modem/fclass.h"
#include "app/windows/modem/fmodem.h"
#include "testing/app/modemfixture.h"
#include "platform/base/fxerrors.h"
#include "testing/ui/fakeui.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

// The fixture is built anew for each test, so the fake UI's counts and messages do not carry over
// from one test to the next.
class ModemDialogTest : public ModemPortTest {
protected:
    // Texts in port order: entry 0 belongs to Com 1.
    QStringList LineTexts(const TFindModemForm& form)
    {
        QStringList texts;
        for (QLabel* l : form.Lines)
            texts << l->text();
        return texts;
    }
    TFakeUi ui;
};

// Written out again because the window's own constant is local to its source file.
const QString kNoModem =
    "No modem found. If you know which Com port your modem uses, you can also just set the Port to that setting";

} // namespace

TEST_F(ModemDialogTest, FindModemWithNoModemAnywhere)
{
    ModemOn(1); // a device that never answers
    // No message text is given, so the line falls back to the plain "Port does not exist". Ports 3
    // to 6 are not set up at all and end with the same text.
    FailureOn(2, ecBadId);
    TFindModemForm form;
    form.ProbePort = &port;
    form.FormActivate();
    EXPECT_EQ(LineTexts(form),
              (QStringList{"Com 1: Unknown", "Com 2: Port does not exist", "Com 3: Port does not exist",
                           "Com 4: Port does not exist", "Com 5: Port does not exist", "Com 6: Port does not exist"}));
    EXPECT_EQ(form.FoundPort, -1);
    EXPECT_EQ(form.Label7->text(), kNoModem);
    EXPECT_EQ(form.windowTitle(), "Find Modem");
    EXPECT_FALSE(form.OkButton->isHidden());
    EXPECT_EQ(ui.Beeps, 1);
    EXPECT_EQ(ui.CursorChanges, (std::vector<bool>{true, false}));
    EXPECT_FALSE(port.Open());
    // The window leaves the port closed on the last number it tried; putting the old number back
    // is the job of RunFindModem, which is not used here.
    EXPECT_EQ(port.ComNumber(), 6);
}

TEST_F(ModemDialogTest, FindModemNamesTheFirstOfTwoModems)
{
    for (int com : {2, 4})
        ModemOn(com).AddReply("AT", "OK", 100);
    // This code is neither "already open", "hardware" nor "bad id", so the line must carry the
    // general text from ErrorText.
    FailureOn(5, ecNoHandles);
    TFindModemForm form;
    form.ProbePort = &port;
    // Each line shows TESTING while its port is probed.
    QStringList seen;
    // FindModem pumps once per port, just after writing TESTING, and the line before has its
    // result by then. Each pump therefore adds exactly one entry, six in all.
    ui.OnProcessMessages = [&] {
        for (QLabel* l : form.Lines)
            if (l->text().endsWith("TESTING"))
                seen << l->text();
    };
    form.FormActivate();
    EXPECT_EQ(seen, (QStringList{"Com 1: TESTING", "Com 2: TESTING", "Com 3: TESTING", "Com 4: TESTING",
                                 "Com 5: TESTING", "Com 6: TESTING"}));
    EXPECT_EQ(form.FoundPort, 2);
    const QStringList lines = LineTexts(form);
    EXPECT_EQ(lines[1], "Com 2: MODEM");
    EXPECT_EQ(lines[3], "Com 4: MODEM");
    EXPECT_EQ(lines[4], "Com 5: " + QString::fromStdString(ErrorText(ecNoHandles)));
    EXPECT_EQ(form.Label7->text(), "A modem was found on Com Port 2. We suggest setting the Port as Com 2.");
}

TEST_F(ModemDialogTest, FindModemOnAPortHeldElsewhereOrRefused)
{
    // This one port is enough to switch the verdict to the longer text about closing other
    // programs; the refusal on Com 1 does not count as a port in use.
    FailureOn(3, ecHardware);
    const std::string dialout = "You may not open /dev/ttyS0: add your user to the \"dialout\" group.";
    // Same code as a missing port, but with a message that differs from the standard one, so the
    // message itself must appear.
    FailureOn(1, ecBadId, dialout);
    TFindModemForm form;
    form.ProbePort = &port;
    form.FormActivate();
    const QStringList lines = LineTexts(form);
    EXPECT_EQ(lines[0], "Com 1: " + QString::fromStdString(dialout));
    EXPECT_EQ(lines[2], "Com 3: Port is already open (could be modem)");
    EXPECT_TRUE(form.Label7->text().startsWith("No modem found. Please make sure that all communication programs"));
    EXPECT_TRUE(form.Label7->text().endsWith("you can also just set the Port to that setting"));
}

// found is a COM number and index is one less, so {4, 0} is a real change, and a yes must leave
// index 3.
TEST_F(ModemDialogTest, OfferingTheFoundPort)
{
    struct {
        int found, index;
        std::deque<int> answers;
        int questions, indexAfter;
    } cases[] = {
        {2, 1, {}, 0, 1},      // found is the selected port
        {-1, 0, {}, 0, 0},     // nothing found
        {4, 0, {idYes}, 1, 3}, // the user agrees
        {4, 0, {idNo}, 1, 0},  // the user declines
    };
    for (const auto& c : cases) {
        // Cleared for each case, so that the number of messages is the number of questions this
        // case asked.
        ui.Messages.clear();
        ui.Answers = c.answers;
        int index = c.index;
        OfferFoundPort(c.found, index);
        EXPECT_EQ(int(ui.Messages.size()), c.questions) << c.found;
        EXPECT_EQ(index, c.indexAfter) << c.found;
        if (c.questions) {
            EXPECT_EQ(ui.Messages[0].Text, QString("Set Com Port to Com %1").arg(c.found));
            EXPECT_EQ(ui.Messages[0].Caption, "Com Port");
        }
    }
}

TEST_F(ModemDialogTest, TheFindModemButtonRunsTheWindowAndRestoresThePort)
{
    ModemOn(5).AddReply("AT", "OK");
    // The port and the index start in agreement: Com 2 is index 1.
    port.SetComNumber(2);
    int index = 1;
    ui.Answers = {idYes};
    // RunFindModem blocks in exec, so the user's part is queued beforehand and fires inside the
    // modal loop. The fake holds posted calls until RunPosted, which here runs the whole search
    // before returning; after that Ok can be clicked to end the loop.
    QTimer::singleShot(0, [&] {
        ui.RunPosted(); // the window's activation: the probe
        auto* form = qobject_cast<TFindModemForm*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        form->OkButton->click();
    });
    RunFindModem(port, index, nullptr);
    // The two results differ on purpose: the port is back on Com 2, while the yes moved the index
    // to 4, which is Com 5.
    EXPECT_EQ(port.ComNumber(), 2);
    EXPECT_EQ(index, 4);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Set Com Port to Com 5");
}

TEST_F(ModemDialogTest, FaxClassesAndTheRecommendation)
{
    // The rows cover the order of preference: 8 | 16 picks Class 2 over 2.0, and 4 | 8 picks Class
    // 1 over 2. With 16 alone the line is bold and has no suffix. With 0 nothing is known, so the
    // lines say "unknown", not "Not Supported".
    struct {
        uint8_t classes;
        QString l1, l2, l3, name;
        int index;
        bool bold3;
    } cases[] = {
        {8 | 16, "Class 1   : Not Supported", "Class 2   : Supported (recommended)", "Class 2.0 : Supported", "Class 2",
         1, false},
        {16, "Class 1   : Not Supported", "Class 2   : Not Supported", "Class 2.0 : Supported", "Class 2.0", 2, true},
        {4 | 8, "Class 1   : Supported (recommended)", "Class 2   : Supported", "Class 2.0 : Not Supported", "Class 1",
         0, false},
        {0, "Class 1   : unknown", "Class 2   : unknown", "Class 2.0 : unknown", "", -1, false},
    };
    auto modem = ModemOn(2);
    modem.AddReply("AT&F", "OK");
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.classes));
        TCheckFaxClassForm form;
        form.ProbePort = &port;
        form.PortNumber = 2;
        bool portOpenWhenAsked = false;
        // Notes the port's state at the moment of the call, because the window closes the port
        // again before the checks below can look.
        form.ProbeFax = [&] {
            portOpenWhenAsked = port.Open();
            return c.classes;
        };
        form.FormActivate();
        EXPECT_TRUE(portOpenWhenAsked);
        EXPECT_EQ(form.Label1->text(), c.l1);
        EXPECT_EQ(form.Label2->text(), c.l2);
        EXPECT_EQ(form.Label3->text(), c.l3);
        EXPECT_EQ(form.Label3->font().bold(), c.bold3);
        EXPECT_EQ(form.RecommendedName, c.name);
        EXPECT_EQ(form.RecommendedIndex, c.index);
        // The source text has two carriage returns before the note; the label must show them as
        // line feeds.
        if (c.index >= 0)
            EXPECT_EQ(form.Status->text(), "Try using the recommended Fax Class (" + c.name +
                                               ") or auto detect. If you experience problems, try another supported "
                                               "class.\n\n(note: US Robotics users should read the help section on "
                                               "troubleshooting)");
        else
            EXPECT_EQ(form.Status->text(), "Unable to determine Fax Class support from modem on Com 2");
        EXPECT_EQ(form.windowTitle(), "Check Fax Class");
        EXPECT_FALSE(form.OkButton->isHidden());
        EXPECT_FALSE(port.Open());
        EXPECT_EQ(modem.Commands().back(), "AT&F");
    }
}

TEST_F(ModemDialogTest, FaxClassFailures)
{
    // The port cannot be opened: its message, and the modem is never asked.
    FailureOn(3, ecAlreadyOpen);
    TCheckFaxClassForm form;
    form.ProbePort = &port;
    form.PortNumber = 3;
    int asked = 0;
    // Counts its calls, to show that a port that fails to open ends the check before the modem is
    // asked.
    form.ProbeFax = [&] {
        ++asked;
        return uint8_t(4);
    };
    form.FormActivate();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(form.Status->text(), "The communications port is in use ( Com 3 )\n\nPlease make sure that all "
                                   "communication programs (internet, AOL, etc) are closed, and then try again.");
    EXPECT_EQ(form.Label1->text(), "Class 1   : unknown");
    EXPECT_EQ(ui.Beeps, 1);
    EXPECT_FALSE(form.OkButton->isHidden());

    // The fax component fails.
    ModemOn(4);
    TCheckFaxClassForm second;
    second.ProbePort = &port;
    second.PortNumber = 4;
    // An exception from the fax component must not leave the window: it gives the same "Unable"
    // text as an empty set of classes, and the port is still closed.
    second.ProbeFax = []() -> uint8_t { throw EFaxBadModemResult("modem said nonsense", ecFaxBadModemResult); };
    second.FormActivate();
    EXPECT_EQ(second.Status->text(), "Unable to determine Fax Class support from modem on Com 4");
    EXPECT_EQ(second.Label3->text(), "Class 2.0 : unknown");
    EXPECT_FALSE(port.Open());
}

TEST_F(ModemDialogTest, OfferingTheRecommendedClass)
{
    int classIndex = 1; // Class 1 already chosen
    // Class 1 has recommended index 0 and list index 1, so it is already chosen and no question
    // may appear.
    OfferRecommendedClass(0, "Class 1", classIndex);
    EXPECT_TRUE(ui.Messages.empty());
    OfferRecommendedClass(-1, "", classIndex);
    EXPECT_TRUE(ui.Messages.empty());
    ui.Answers = {idYes};
    // Index 2 plus 1 gives list entry 3, Class 2.0.
    OfferRecommendedClass(2, "Class 2.0", classIndex);
    ASSERT_EQ(ui.Messages.size(), 1u);
    EXPECT_EQ(ui.Messages[0].Text, "Set fax class as Class 2.0 ?");
    EXPECT_EQ(ui.Messages[0].Caption, "Fax Class");
    EXPECT_EQ(classIndex, 3);
}

// Pictures of both windows after a probe, for a person to look at: written
// only when MORVANE_SCREENSHOTS names a folder (run under xvfb-run with the
// xcb platform).
TEST_F(ModemDialogTest, PicturesOfTheWindowsOnRequest)
{
    const QString dir = qEnvironmentVariable("MORVANE_SCREENSHOTS");
    if (dir.isEmpty())
        GTEST_SKIP() << "MORVANE_SCREENSHOTS is not set";
    ModemOn(2).AddReply("AT", "OK", 100);
    FailureOn(5, ecNoHandles);
    TFindModemForm find;
    find.ProbePort = &port;
    // Run before show, so that the show event finds the work done and posts nothing; the picture
    // then has the final state.
    find.FormActivate();
    find.show();
    QApplication::processEvents();
    EXPECT_TRUE(find.grab().save(dir + "/findmodem-found.png"));

    // The class check resets the modem with AT&F, so Com 2 needs a reply to that command as well.
    ModemOn(2).AddReply("AT&F", "OK");
    TCheckFaxClassForm fclass;
    fclass.ProbePort = &port;
    fclass.PortNumber = 2;
    // All three bits are set, so the picture has Class 1 as the recommended line.
    fclass.ProbeFax = [] { return uint8_t(4 | 8 | 16); };
    fclass.FormActivate();
    fclass.show();
    QApplication::processEvents();
    EXPECT_TRUE(fclass.grab().save(dir + "/faxclass.png"));
}
