/*
 * Builds the about dialog and the program's icon from pictures in the Qt resources. The
 * constructor creates the widgets, lays them out and calls FormCreate last, which fills in the
 * word size. The Ok button starts hidden; once a caller shows it, a click closes the dialog with
 * mrOk.
 */
#include "app/windows/about/splash.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/appversion.h"
#include "app/services/modalresult.h"

namespace {

// The sizes the icon is drawn in (data/icons/morvane-<size>.png).
constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};
// Must be one of kIconSizes, since the picture's file name is built from it.
constexpr int kLogoSize = 128;

QString IconResource(int size)
{
    return QStringLiteral(":/morvane/icons/morvane-%1.png").arg(size);
}

} // namespace

// Registers each file under its own size, so Qt can pick a fitting picture instead of scaling one.
QIcon MorvaneIcon()
{
    QIcon icon;
    for (int size : kIconSizes)
        icon.addFile(IconResource(size), QSize(size, size));
    return icon;
}

TSplashform::TSplashform(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName("Splashform");
    setWindowTitle("About Morvane");
    setModal(true);

    Image1 = new QLabel(this);
    Image1->setObjectName("Image1");
    Image1->setPixmap(QPixmap(IconResource(kLogoSize)));
    Image1->setFixedSize(kLogoSize, kLogoSize);

    Label1 = new QLabel("Morvane", this);
    QFont big = Label1->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    Label1->setFont(big);
    Version = new QLabel(QStringLiteral("Version %1").arg(QString::fromLatin1(MorvaneVersion())), this);
    Version->setObjectName("Version");
    Label2 = new QLabel(this);
    Label2->setObjectName("Label2");

    OKButton = new QPushButton("Ok", this);
    OKButton->setObjectName("OKButton");
    OKButton->setDefault(true);
    // An explicit hide outlasts showing the dialog, so the button appears only when a caller shows
    // it.
    OKButton->hide();
    connect(OKButton, &QPushButton::clicked, this, [this] { OKbuttonClick(); });

    auto* texts = new QVBoxLayout;
    texts->addStretch();
    texts->addWidget(Label1);
    texts->addWidget(Version);
    texts->addWidget(Label2);
    texts->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(Image1);
    top->addSpacing(16);
    top->addLayout(texts);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 12);
    layout->addLayout(top);
    layout->addLayout(buttons);
    // Ties the dialog to its size hint, so it grows when OKButton is shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    FormCreate();
}

// Needs Label2 to exist. A pointer of 8 bytes gives "64-bit version".
void TSplashform::FormCreate()
{
    // The word size of this build, not of the machine the program was first made for.
    Label2->setText(QStringLiteral("%1-bit version").arg(int(sizeof(void*) * 8)));
}

void TSplashform::OKbuttonClick()
{
    done(mrOk);
}
