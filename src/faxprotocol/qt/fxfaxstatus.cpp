/*
 * Shows the progress of a fax call in a small modeless window and turns its Cancel button, Esc and
 * close request into an abort of the call. On each UpdateDisplay the component reads a snapshot of
 * figures from its fax object, and the form copies that snapshot into its labels. In the other
 * direction the form only emits CancelRequested, and the component passes it to AbortSession.
 * Cancelling does not close the window: it stays until an update marked Last, or a change of
 * display options, hides it.
 */
#include "faxprotocol/qt/fxfaxstatus.h"

#include "platform/ui/windowplace.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The window's own texts.
const char kCaption[] = "Fax Status";
const char kStatusCaption[] = "Status:";
const char kRemoteCaption[] = "Remote station:";
const char kSpeedCaption[] = "Speed:";
const char kResolutionCaption[] = "Resolution:";
const char kPageCaption[] = "Page:";
const char kBytesCaption[] = "Bytes:";
const char kDialCaption[] = "Dial attempt:";
const char kRetryCaption[] = "Retry wait:";
const char kCancelCaption[] = "&Cancel";
const char kCoverPage[] = "cover sheet";
const char kFine[] = "Fine";
const char kNormal[] = "Normal";

// Room for the longest status text without the window changing its width.
constexpr int kValueMinWidth = 260;

// Engine texts are Windows-1252; station ids are printable ASCII by then.
QString EngineText(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// With no known total the value stands alone: (1, 2) gives "1 of 2", (3, 0) gives "3".
QString OfText(long value, long total)
{
    return total > 0 ? QStringLiteral("%1 of %2").arg(value).arg(total) : QString::number(value);
}

// A call is up once the far end has named itself or pages move; before that
// the negotiated figures are those of an earlier call.
bool CallIsUp(uint16_t status, const std::string& remoteId)
{
    if (!remoteId.empty())
        return true;
    // Reached only without a station id, so fsGotStationID counts a call as up even when the id
    // received is blank.
    switch (status) {
    case fsSendingPage:
    case fsSendingEop:
    case fsPageSendError:
    case fsPageAccepted:
    case fsGettingPage:
    case fsGettingPageEnd:
    case fsGettingDocEnd:
    case fsGotStationID: return true;
    default: return false;
    }
}

} // namespace

// Figures that do not apply keep their defaults, and the empty strings then clear whatever the
// labels showed before.
TFaxStatusFigures ReadStatusFigures(const TFxAbstractFax& fax)
{
    TFaxStatusFigures f;
    const uint16_t status = fax.StatusCode();
    f.Status = EngineText(fax.StatusText(status));
    const std::string remote = fax.RemoteStationID();
    f.RemoteId = EngineText(remote);
    if (CallIsUp(status, remote) && fax.NegotiatedBPS() > 0) {
        f.Speed = QStringLiteral("%1 bps").arg(fax.NegotiatedBPS());
        f.Resolution = fax.NegotiatedFine() ? kFine : kNormal;
    }
    // The component's type tells the direction: the cast gives null for anything but a sender,
    // which leaves the two dial figures empty.
    const auto* send = dynamic_cast<const TFxCustomSendFax*>(&fax);
    f.Sending = send != nullptr;
    const int page = fax.ProgressPageNumber();
    const int pages = fax.ProgressPageCount();
    const int32_t done = fax.ProgressBytes();
    const int32_t size = fax.ProgressPageSize();
    // Page 0 means the cover only in a send whose page count is known; otherwise it is shown as a
    // number.
    if (f.Sending && page == 0 && pages > 0)
        f.Page = kCoverPage;
    else
        f.Page = OfText(page, pages);
    f.Bytes = OfText(done, size);
    // Multiplied in 64 bits, as done * 100 would overflow 32 bits beyond some 21 million bytes.
    // 1024 of 8000 gives 12; a count past the size is held at 100, and an unknown size leaves 0.
    if (size > 0)
        f.Percent = static_cast<int>(std::min<int64_t>(100, int64_t(done) * 100 / size));
    if (send) {
        f.DialAttempt = OfText(send->DialAttempt(), send->DialAttempts());
        f.RetryWait = QStringLiteral("%1 seconds").arg(send->DialRetryWait());
    }
    return f;
}

TFxFaxStatusForm::TFxFaxStatusForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName("FxFaxStatusForm");
    setWindowTitle(kCaption);
    setModal(false);

    auto* fields = new QFormLayout;
    fields->setLabelAlignment(Qt::AlignRight);
    // Adds one caption and value row. The caption is handed back only for rows that ShowFigures
    // must hide as a whole.
    auto value = [&](const char* caption, const char* name, QLabel** captionLabel = nullptr) {
        auto* c = new QLabel(caption, this);
        auto* v = new QLabel(this);
        v->setObjectName(name);
        v->setMinimumWidth(kValueMinWidth);
        fields->addRow(c, v);
        if (captionLabel)
            *captionLabel = c;
        return v;
    };
    StatusLabel = value(kStatusCaption, "StatusLabel");
    RemoteIdLabel = value(kRemoteCaption, "RemoteIdLabel");
    SpeedLabel = value(kSpeedCaption, "SpeedLabel");
    ResolutionLabel = value(kResolutionCaption, "ResolutionLabel");
    PageLabel = value(kPageCaption, "PageLabel");
    BytesLabel = value(kBytesCaption, "BytesLabel");
    DialAttemptLabel = value(kDialCaption, "DialAttemptLabel", &DialAttemptCaption);
    RetryWaitLabel = value(kRetryCaption, "RetryWaitLabel", &RetryWaitCaption);

    Progress = new QProgressBar(this);
    Progress->setObjectName("Progress");
    Progress->setRange(0, 100);
    Progress->setValue(0);

    CancelButton = new QPushButton(kCancelCaption, this);
    CancelButton->setObjectName("CancelButton");
    CancelButton->setDefault(true);
    connect(CancelButton, &QPushButton::clicked, this, &TFxFaxStatusForm::CancelRequested);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(CancelButton);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(Progress);
    layout->addLayout(buttons);
    // The window follows its layout's size hint, so it shrinks when the dial rows are hidden, and
    // the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TFxFaxStatusForm::ShowFigures(const TFaxStatusFigures& f)
{
    StatusLabel->setText(f.Status);
    RemoteIdLabel->setText(f.RemoteId);
    SpeedLabel->setText(f.Speed);
    ResolutionLabel->setText(f.Resolution);
    PageLabel->setText(f.Page);
    BytesLabel->setText(f.Bytes);
    Progress->setValue(f.Percent);
    DialAttemptLabel->setText(f.DialAttempt);
    RetryWaitLabel->setText(f.RetryWait);
    // Captions go with their values, or a receive would show captions with nothing beside them. A
    // later send brings the rows back.
    for (QLabel* l : {DialAttemptCaption, DialAttemptLabel, RetryWaitCaption, RetryWaitLabel})
        l->setVisible(f.Sending);
}

void TFxFaxStatusForm::PlaceWindow(TPosition position)
{
    PlaceAtPosition(*this, position);
}

// QDialog::reject is deliberately not called, since it would hide the window while the call is
// still ending.
void TFxFaxStatusForm::reject()
{
    emit CancelRequested();
}

TFxFaxStatus::TFxFaxStatus(TFxComponentOwner* Owner, QWidget* parent) : TFxAbstractFaxStatus(Owner), parent_(parent)
{
    CreateDisplay();
}

// The form must go before this object does, because the handler of its destroyed signal writes to
// form_ here. Within a destructor the call reaches this class's own DestroyDisplay.
TFxFaxStatus::~TFxFaxStatus()
{
    DestroyDisplay();
}

void TFxFaxStatus::CreateDisplay()
{
    // With a parent the form has two possible ends, deletion by the parent or by DestroyDisplay,
    // so other methods test form_ before using it.
    form_ = new TFxFaxStatusForm(parent_);
    // A window taken down with its parent leaves the component without one.
    QObject::connect(form_, &QObject::destroyed, [this] { form_ = nullptr; });
    // Fax() is asked at the moment of the click, so the handler serves whichever fax is attached
    // then and does nothing without one.
    QObject::connect(form_, &TFxFaxStatusForm::CancelRequested, form_, [this] {
        if (Fax())
            Fax()->AbortSession();
    });
}

void TFxFaxStatus::DestroyDisplay()
{
    delete form_;
    form_ = nullptr;
}

void TFxFaxStatus::ApplyDisplayOptions()
{
    if (!form_)
        return;
    if (Visible()) {
        form_->PlaceWindow(Position());
        form_->show();
    } else {
        form_->hide();
    }
}

// The labels are filled before the window is placed and shown, so it comes up with current
// figures. Without a fax of the expected type the old figures stay, but First and Last still take
// effect; if both are set, the window ends up hidden.
void TFxFaxStatus::UpdateDisplay(bool First, bool Last)
{
    if (!form_)
        return;
    if (auto* fax = dynamic_cast<TFxAbstractFax*>(Fax()))
        form_->ShowFigures(ReadStatusFigures(*fax));
    if (First) {
        form_->PlaceWindow(Position());
        form_->show();
        form_->raise();
    }
    if (Last)
        form_->hide();
}
