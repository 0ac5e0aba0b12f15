/*
 * Shows the cover templates in a modal grid and turns its buttons into changes to the tables'
 * CoverTable. The table's current record is the selection that the whole dialog works on: a click
 * in the grid moves it through the model, and a move of the table comes back through FollowTable.
 * New and Edit fill a TCoverEditor, run it modally and write its description and sheet to the
 * table after mrOk; Clone is New with CloneNext set. Failures while moving, editing or storing end
 * in a message box inside the handler. The caller learns from the result, mrOk or mrCancel,
 * whether the current record was picked.
 */
#include "app/windows/covers/coverbr.h"

#include <exception>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/services/faxtables.h"
#include "app/services/modalresult.h"
#include "app/services/settings.h"
#include "app/widgets/fieldlimit.h"
#include "app/windows/covers/covered.h"
#include "app/windows/editor/tools/modal.h"
#include "app/windows/editor/tools/richeditio.h"
#include "platform/richtext/view/richedit.h"
#include "platform/tables/qt/fieldtext.h"
#include "platform/tables/qt/tablemodel.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiservices.h"

namespace {

constexpr int kHelpContext = 1017;
constexpr int kClientWidth = 587;
constexpr int kClientHeight = 403;
constexpr char kErrorCaption[] = "Morvane";
constexpr char kClonePrefix[] = "[clone]";
constexpr char kNewDescription[] = "{description}";
constexpr char kDeleteQuestion[] = "Delete the current cover template?:\r";
constexpr char kDeleteCaption[] = "Delete";
constexpr char kDescriptField[] = "DESCRIPT";
constexpr char kCoverField[] = "COVER";

// A table failure must not leave a Qt event handler as an exception.
void ShowTableError(const std::exception& e)
{
    // The exception text is taken as CP1252 bytes, so it goes through UTF-8 before it becomes a
    // QString; accented letters in it would be garbled otherwise.
    ShowMessageBox(QString::fromStdString(Cp1252ToUtf8(e.what())), kErrorCaption, mfOk | mfIconError);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

} // namespace

// CustomizeWindowHint drops the default title bar buttons, so the window asks for a title and
// nothing else.
TCoverBrowse::TCoverBrowse(TFaxTables& tables, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Tables(tables)
{
    setObjectName("CoverBrowse");
    setWindowTitle("Cover Sheet Template Browser");
    setModal(true);

    CoverGrid = new QTableView(this);
    CoverGrid->setObjectName("CoverGrid");
    CoverGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CoverGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    CoverGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    CoverGrid->setShowGrid(true);
    CoverGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    CoverGrid->horizontalHeader()->setStretchLastSection(true);
    CoverGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    NewButton = MakeButton(this, "NewButton", "&New", "Create a new fax cover template");
    ModifyButton = MakeButton(this, "ModifyButton", "&Edit", "Edit the currently selected fax cover template");
    CloneButton = MakeButton(this, "CloneButton", "&Clone", "Clone the currently selected fax cover template");
    DeleteButton = MakeButton(this, "DeleteButton", "&Delete", "Delete  the currently selected fax cover template");
    HelpButton = MakeButton(this, "HelpButton", "&Help", "Get Windows help for Cover Sheet Template Browser");
    Acceptbutton = MakeButton(this, "Acceptbutton", "&Accept", "Use this cover sheet template");
    CloseButton = MakeButton(this, "CloseButton", "C&lose", "Close the Cover Sheet Template Browser");
    CancelButton = MakeButton(this, "CancelButton", "Cance&l", "Cancel - do not use any of these templates");
    // Managing mode is the starting state. The hidden flag of Acceptbutton doubles as the mode:
    // the double click handler and showEvent both read it.
    Acceptbutton->hide();
    CancelButton->hide();

    auto* panel = new QHBoxLayout;
    for (QPushButton* b : {NewButton, ModifyButton, CloneButton, DeleteButton, HelpButton})
        panel->addWidget(b);
    panel->addStretch();
    for (QPushButton* b : {Acceptbutton, CloseButton, CancelButton})
        panel->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(CoverGrid, 1);
    layout->addLayout(panel);
    resize(kClientWidth, kClientHeight);

    connect(NewButton, &QPushButton::clicked, this, [this] { NewButtonClick(); });
    connect(ModifyButton, &QPushButton::clicked, this, [this] { ModifyButtonClick(); });
    connect(CloneButton, &QPushButton::clicked, this, [this] { CloneButtonClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(HelpButton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
    connect(Acceptbutton, &QPushButton::clicked, this, [this] { AcceptbuttonClick(); });
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    // A double click picks the template, or opens it for editing.
    connect(CoverGrid, &QTableView::doubleClicked, this, [this] {
        // isHidden() reports the explicit hide() and not whether the button is on screen, so it
        // gives the mode even before the window is shown.
        if (!Acceptbutton->isHidden())
            AcceptbuttonClick();
        else
            ModifyButtonClick();
    });

    // Last, because it hooks the model to CoverGrid, which must exist by then.
    FormCreate();
}

// DataSource is a member and dies before the QWidget base deletes its children, so without this
// step CoverGrid would outlive its model.
TCoverBrowse::~TCoverBrowse()
{
    // The grid must let go of the model before the model goes.
    CoverGrid->setModel(nullptr);
}

void TCoverBrowse::FormCreate()
{
    CloneNext = false;
    DataSource = std::make_unique<TTableModel>(Tables.CoverTable, CoverRecord.Columns);
    // setModel() gives the grid a new selection model, so the connection to currentRowChanged
    // below has to come after it.
    CoverGrid->setModel(DataSource.get());
    // The grid and the table share one current record.
    connect(CoverGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // The row comparison ends the loop between grid and table: when FollowTable moves
                // the grid to the table's row, this signal arrives with the rows already equal and
                // nothing more happens.
                if (current.isValid() && current.row() != DataSource->CurrentRow()) {
                    try {
                        DataSource->SetCurrentRow(current.row());
                    } catch (const std::exception& e) {
                        ShowTableError(e);
                    }
                }
            });
    connect(DataSource.get(), &TTableModel::currentRowChanged, this, [this](int row) { FollowTable(row); });
    // The signal reports later moves; this call brings the grid to the record the table is on
    // right now.
    FollowTable(DataSource->CurrentRow());
}

void TCoverBrowse::FollowTable(int row)
{
    // A negative row means there is no current record, as in an empty table; the grid is left as
    // it is.
    if (row < 0)
        return;
    const QModelIndex index = DataSource->index(row, 0);
    // Setting the current index also selects the whole row, so the highlight and the current
    // record stay together. The scroll below runs even if the row was already current.
    if (CoverGrid->currentIndex().row() != row)
        CoverGrid->selectionModel()->setCurrentIndex(index,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    CoverGrid->scrollTo(index);
}

// Call this before showing the window, because showEvent chooses the default button from the mode
// set here.
void TCoverBrowse::SetPickingMode()
{
    Acceptbutton->show();
    CancelButton->show();
    CloseButton->hide();
}

void TCoverBrowse::showEvent(QShowEvent* e)
{
    // One default button: Accept while picking, Close while managing.
    if (!Acceptbutton->isHidden())
        Acceptbutton->setDefault(true);
    else
        CloseButton->setDefault(true);
    CoverGrid->setFocus();
    QDialog::showEvent(e);
}

// Guards the handlers that need a current record. The order of the tests matters: the count is
// asked only of a data set that exists and is open.
bool TCoverBrowse::HasTemplates()
{
    TTable* t = Tables.CoverApollo.DataSet;
    return t && t->Active() && Tables.CoverApollo.sx_QueryRecCount() > 0;
}

int TCoverBrowse::DescriptionWidth()
{
    // Taken from the open table and not from TCoverEditor::kDescriptionLength, since a table made
    // elsewhere may have a narrower field, for example 12 characters instead of 35.
    return Tables.CoverTable.FieldByName(kDescriptField).Size();
}

void TCoverBrowse::NewButtonClick()
{
    TTable& t = Tables.CoverTable;
    const bool clone = CloneNext;
    // Cleared before anything can fail or return, so a cancelled or failed clone does not turn the
    // next New into a copy.
    CloneNext = false;
    try {
        TCoverEditor editor(this);
        const int width = DescriptionWidth();
        editor.SetDescriptionWidth(width);
        // Reads and writes the editor's own sheet, so the same object serves for loading the
        // template and for saving it. It must not outlive editor.
        TRichEditIo io(*editor.WPCover);
        if (clone) {
            // The prefix takes 7 characters. With a 35 character field, a 34 character description
            // would make 41, so its last 6 are cut off.
            editor.CoverDescription->setText(CutToField(kClonePrefix + FieldText(t, kDescriptField), width));
            // The source sheet must be read before Append(), while the record being cloned is
            // still the current one.
            Tables.LoadRichText(io, t.FieldByName(kCoverField), Tables.CoverApollo);
        } else {
            editor.CoverDescription->setText(CutToField(kNewDescription, width));
            ApplyDefaultFont(editor.WPCover);
        }
        if (editcmd::ShowModal(editor) != mrOk)
            return;
        try {
            // Nothing is appended until the editor is accepted, so Cancel leaves no empty record
            // behind.
            t.Append();
            StoreText(t, kDescriptField, editor.CoverDescription->text());
            Tables.SaveRichText(io, t.FieldByName(kCoverField), Tables.CoverApollo);
            t.Post();
        } catch (...) {
            // If Append() itself failed there is no insert to take back, hence the test of the
            // state. Cancelling a half-filled insert keeps it from being posted later.
            if (t.State() == dsInsert)
                t.Cancel();
            // Passed on to the outer handler, which shows the message once the table is out of
            // insert state.
            throw;
        }
    } catch (const std::exception& e) {
        ShowTableError(e);
    }
}

void TCoverBrowse::CloneButtonClick()
{
    if (!HasTemplates()) {
        Ui().Beeper->Beep();
        return;
    }
    // click() emits at once, so NewButtonClick reads and clears the flag within this call.
    CloneNext = true;
    NewButton->click();
}

void TCoverBrowse::ModifyButtonClick()
{
    if (!HasTemplates()) {
        Ui().Beeper->Beep();
        return;
    }
    TTable& t = Tables.CoverTable;
    try {
        TCoverEditor editor(this);
        const int width = DescriptionWidth();
        editor.SetDescriptionWidth(width);
        TRichEditIo io(*editor.WPCover);
        editor.CoverDescription->setText(CutToField(FieldText(t, kDescriptField), width));
        Tables.LoadRichText(io, t.FieldByName(kCoverField), Tables.CoverApollo);
        if (editcmd::ShowModal(editor) != mrOk)
            return;
        try {
            // The record enters edit state after the dialog has been accepted, not while the user
            // is typing. Cancel therefore has nothing to undo.
            t.Edit();
            StoreText(t, kDescriptField, editor.CoverDescription->text());
            Tables.SaveRichText(io, t.FieldByName(kCoverField), Tables.CoverApollo);
            t.Post();
        } catch (...) {
            // As in NewButtonClick, but for dsEdit: Edit() may have failed before the state
            // changed.
            if (t.State() == dsEdit)
                t.Cancel();
            throw;
        }
    } catch (const std::exception& e) {
        ShowTableError(e);
    }
}

void TCoverBrowse::DeleteButtonClick()
{
    if (!HasTemplates()) {
        Ui().Beeper->Beep();
        return;
    }
    TTable& t = Tables.CoverTable;
    try {
        // The description follows the question after a carriage return, so the user sees which
        // record is meant. The default answer is No.
        if (AskYesNoDefaultNo(kDeleteQuestion + FieldText(t, kDescriptField), kDeleteCaption))
            t.Delete();
        // Runs after either answer, not just after a deletion.
        t.Refresh();
    } catch (const std::exception& e) {
        ShowTableError(e);
    }
}

void TCoverBrowse::HelpButtonClick()
{
    Ui().Help->ShowHelp(kHelpContext);
}

void TCoverBrowse::AcceptbuttonClick()
{
    // An empty list has no template to hand back: the fax editor would clear
    // its cover sheet and load nothing.
    if (!HasTemplates()) {
        Ui().Beeper->Beep();
        return;
    }
    done(mrOk);
}

void TCoverBrowse::CloseButtonClick()
{
    // Managing mode picks nothing, so Close gives the caller the same result as Cancel.
    done(mrCancel);
}

void TCoverBrowse::CancelButtonClick()
{
    done(mrCancel);
}

// QDialog's own reject() would finish with QDialog::Rejected; going through done(mrCancel) gives
// Escape the same result as the buttons.
void TCoverBrowse::reject()
{
    done(mrCancel);
}
