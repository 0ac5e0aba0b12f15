// A Class 2 or Class 2.0 modem that hangs up after a page without giving its
// page status: the far end never confirmed the page, so the fax has failed,
// even when it was the last page and the modem ends its answer with OK.

#include <gtest/gtest.h>

#include "platform/base/fxerrors.h"
#include "faxprotocol/tests/sendfake.h"

using namespace sendtest;

TEST(SendClass2, HangUpBeforeThePageStatusFailsTheFax)
{
    const struct {
        FaxLineModem::Class cls;
        const char* reply;
    } cases[] = {{FaxLineModem::C2, "+FHNG:54"}, {FaxLineModem::C20, "+FHS:54"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        SendRig rig(c.cls);
        const std::string fax = rig.Path("two.FXI");
        WriteFxi(fax, {PatternPage(5, 1), PatternPage(4, 2)});
        rig.sink.faxes.push_back({"5551234", fax, ""});
        rig.modem->pageStatus = {"1", c.reply};
        ASSERT_TRUE(rig.Run());
        EXPECT_EQ(rig.sink.FinishCode(), ecFaxSessionError);
        EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendFail}));
    }
}

TEST(SendClass2, HangUpAfterThePageStatusKeepsTheFax)
{
    // The last page was confirmed (+FPTS:1) before the modem's hang-up code.
    SendRig rig(FaxLineModem::C2);
    const std::string fax = rig.Path("one.FXI");
    WriteFxi(fax, {PatternPage(5, 1)});
    rig.sink.faxes.push_back({"5551234", fax, ""});
    rig.modem->pageStatus = {"+FPTS:1\n+FHNG:50"};
    ASSERT_TRUE(rig.Run());
    EXPECT_EQ(rig.sink.FinishCode(), 0);
    EXPECT_EQ(rig.sink.Codes(FXM_LOG), (std::vector<int>{lcSendStart, lcSendOk}));
}
