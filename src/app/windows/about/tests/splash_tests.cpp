// The about box: its texts, the Ok button the caller shows, and the icon in
// every size it is built in.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "app/services/appversion.h"
#include "app/services/modalresult.h"
#include "app/windows/about/splash.h"

TEST(SplashformTest, NamesTheProgramItsVersionAndItsWordSize)
{
    TSplashform about;
    EXPECT_EQ(about.windowTitle(), "About Morvane");
    EXPECT_EQ(about.Label1->text(), "Morvane");
    EXPECT_EQ(about.Version->text(), QStringLiteral("Version %1").arg(MorvaneVersion()));
    EXPECT_EQ(about.Label2->text(), sizeof(void*) == 8 ? "64-bit version" : "32-bit version");
    EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_NE(about.Image1->pixmap().width(), 0) << "the picture is built in";
    EXPECT_EQ(about.Image1->pixmap().width(), 128);

    EXPECT_TRUE(about.OKButton->isHidden()) << "the caller decides";
    about.OKButton->show();
    about.show();
    about.OKButton->click();
    EXPECT_EQ(about.result(), mrOk);
    EXPECT_FALSE(about.isVisible());
}

TEST(SplashformTest, TheIconComesInEverySize)
{
    const QIcon icon = MorvaneIcon();
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QPixmap p = icon.pixmap(size, size);
        EXPECT_EQ(p.width(), size) << size;
        // Not an empty square: the picture has opaque pixels at its middle.
        EXPECT_EQ(p.toImage().pixelColor(size / 2, size * 3 / 4).alpha(), 255) << size;
    }
}
