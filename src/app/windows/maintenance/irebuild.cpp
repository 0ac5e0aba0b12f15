#include "app/windows/maintenance/irebuild.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/services/faxtables.h"
#include "app/services/settings.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiservices.h"

TRebuildInd::TRebuildInd(TFaxTables& tables, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), Tables(tables)
{
    setObjectName("RebuildInd");
    setWindowTitle("Rebuild Indexes");
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    Label1 = new QLabel("Please wait...", this);
    WhatAmIDoing = new QLabel(this);
    WhatAmIDoing->setObjectName("WhatAmIDoing");
    // The window keeps the room of its status line while that is hidden, so
    // that it neither jumps in size nor leaves the centre when the work starts;
    // the widest status text ("Removing Received FAX records marked for
    // deletion") fits with room to spare.
    WhatAmIDoing->setMinimumWidth(360);
    QSizePolicy keep = WhatAmIDoing->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    WhatAmIDoing->setSizePolicy(keep);
    WhatAmIDoing->hide();
    layout->addWidget(Label1);
    layout->addWidget(WhatAmIDoing);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TRebuildInd::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Activation comes once the modal loop runs: the work waits for it.
    if (!Activated)
        Ui().Poster->Post(this, [this] { FormActivate(); });
}

void TRebuildInd::FormActivate()
{
    if (Activated)
        return;
    Activated = true;
    try {
        Tables.RebuildIndexes([this](const std::string& text) {
            WhatAmIDoing->setText(QString::fromStdString(Cp1252ToUtf8(text)));
            WhatAmIDoing->show();
        });
    } catch (const std::exception& e) {
        ShowMessageBox(QString::fromStdString(Cp1252ToUtf8(e.what())), "Morvane", mfOk | mfIconError);
    }
    Ui().Poster->Post(this, [this] { UMCloseForm(); });
}

void TRebuildInd::UMCloseForm()
{
    done(QDialog::Rejected);
}

// The menu command of the tables: defined beside the window it opens, so that
// the tables do not depend on a window.
void TFaxTables::mnuRebuildIndexesClick(QWidget* parent)
{
    CoverTable.DisableControls();
    FaxTable.DisableControls();
    RecTable.DisableControls();
    {
        TRebuildInd rebuild(*this, parent);
        CenterOnMainScreen(&rebuild);
        rebuild.exec();
    }
    CoverTable.EnableControls();
    FaxTable.EnableControls();
    RecTable.EnableControls();
}
