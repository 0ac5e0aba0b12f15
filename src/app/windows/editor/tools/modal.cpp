/*
 * Holds one function-local runner that, when set, replaces QDialog::exec in ShowModal;
 * SetModalRunner swaps it and returns the old one for restoring.
 */
#include "app/windows/editor/tools/modal.h"

#include <utility>

#include <QDialog>

namespace editcmd {

namespace {
TModalRunner& Runner()
{
    static TModalRunner runner;
    return runner;
}
} // namespace

int ShowModal(QDialog& dialog)
{
    if (Runner())
        return Runner()(dialog);
    return dialog.exec();
}

TModalRunner SetModalRunner(TModalRunner runner)
{
    return std::exchange(Runner(), std::move(runner));
}

} // namespace editcmd
