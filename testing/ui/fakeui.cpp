/*
 * Records what window code asks of the UI services and answers from values the test has set.
 * Construction installs the object for every service and destruction restores the former set, so
 * nested fakes must end in reverse order. Posted calls wait in a queue until the test runs them.
 */
#include "testing/ui/fakeui.h"

TFakeUi::TFakeUi()
{
    previous_ = SetUiServices({this, this, this, this, this, this, this, this, this, this, this, this});
}

TFakeUi::~TFakeUi()
{
    SetUiServices(previous_);
}

int TFakeUi::ShowMessage(const TMessageRequest& request)
{
    Messages.push_back(request);
    if (Answers.empty())
        return request.DefaultButton;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
}

void TFakeUi::SetBusy(bool busy)
{
    CursorChanges.push_back(busy);
    busy_ = busy;
}

void TFakeUi::ProcessMessages()
{
    ++PumpCalls;
    if (OnProcessMessages)
        OnProcessMessages();
}

void TFakeUi::Post(QObject* receiver, std::function<void()> fn)
{
    posted_.push_back({QPointer<QObject>(receiver), receiver != nullptr, std::move(fn)});
}

int TFakeUi::RunPosted()
{
    int ran = 0;
    while (!posted_.empty()) {
        // Taken off the queue before it runs, so a call may post more, which this same loop then
        // runs.
        TPosted p = std::move(posted_.front());
        posted_.pop_front();
        // A receiver deleted since the post drops its call uncounted: three posts, one with a dead
        // receiver, return 2.
        if (p.hasReceiver && !p.receiver)
            continue;
        p.fn();
        ++ran;
    }
    return ran;
}

bool TFakeUi::OpenUrl(const QString& url)
{
    OpenedUrls << url;
    return OpenUrlResult;
}

bool TFakeUi::PickFont(TFontChoice& font, QWidget*)
{
    FontPresets.push_back(font);
    if (!FontAnswer)
        return false;
    font = *FontAnswer;
    return true;
}

bool TFakeUi::SelectPrinter(const QString& name)
{
    if (!Printers.contains(name))
        return false;
    Current = name;
    return true;
}

QString TFakeUi::SaveFileName(QWidget*, const QString& caption, const QString& suggested, const QString& filter)
{
    FileRequests.push_back({caption, suggested, filter});
    return FileAnswer;
}

QString TFakeUi::OpenFileName(QWidget*, const QString& caption, const QString& start, const QString& filter)
{
    OpenRequests.push_back({caption, start, filter});
    return OpenAnswer;
}
