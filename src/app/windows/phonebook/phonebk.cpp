/*
 * Shows the phone-book table in a grid and adds, edits, deletes or picks entries in it. The grid's
 * current row and the table's current record are kept equal through signals in both directions, so
 * the button handlers simply work on the current record. Which of Accept and Close is hidden
 * decides the mode, and showEvent and SetButtons read it from there. New and Delete end in
 * SetButtons, which fits the buttons to whether any entry is left. Table errors caught in the
 * handlers are shown in a message box.
 */
#include "app/windows/phonebook/phonebk.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "app/services/faxtables.h"
#include "app/widgets/fieldlimit.h"
#include "app/services/modalresult.h"
#include "app/windows/phonebook/phonebe.h"
#include "app/services/settings.h"
#include "platform/tables/qt/fieldtext.h"
#include "platform/text/cp1252.h"
#include "platform/ui/uiservices.h"

namespace {

constexpr int kHelpContext = 1019;
constexpr char kErrorCaption[] = "Morvane";

// The browser's own persistent fields: a wider name column than the main
// window's pair shows.
const std::vector<TGridColumn> kPhoneColumns = {{"NAME", "Name", 50, true}, {"PHONE", "Fax #", 0, true}};

// A table failure must not leave a Qt event handler as an exception.
void ShowTableError(const std::exception& e)
{
    // The exception text is taken as Windows-1252, so it is converted to UTF-8 before Qt reads it.
    ShowMessageBox(QString::fromStdString(Cp1252ToUtf8(e.what())), kErrorCaption, mfOk | mfIconError);
}

// The parent owns the button and deletes it, so callers keep only a plain pointer.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, const char* hint)
{
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

} // namespace

TPhoneBook::TPhoneBook(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint)
{
    setObjectName("PhoneBook");
    setWindowTitle("Phone Book Browser");
    setModal(true);

    // The table is still closed here, because the caller opens it after construction; the model is
    // therefore given its columns explicitly.
    DataSource = std::make_unique<TTableModel>(PhoneTable, kPhoneColumns);
    PhoneGrid = new QTableView(this);
    PhoneGrid->setObjectName("PhoneGrid");
    PhoneGrid->setModel(DataSource.get());
    PhoneGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PhoneGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    PhoneGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    PhoneGrid->setShowGrid(true);
    PhoneGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    PhoneGrid->horizontalHeader()->setStretchLastSection(true);
    PhoneGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    Addbutton = MakeButton(this, "Addbutton", "&New", "Create a new phone book entry");
    Modifybutton = MakeButton(this, "Modifybutton", "&Edit", "Edit the currently selected phone book entry");
    Deletebutton = MakeButton(this, "Deletebutton", "&Delete", "Delete the currently selected phone book entry");
    Helpbutton = MakeButton(this, "Helpbutton", "&Help", "Get Windows help for Phonebook Browser");
    OKButton = MakeButton(this, "OKButton", "&Accept", "Use this phone book entry");
    Closebutton = MakeButton(this, "Closebutton", "C&lose", "Close the Phone Book Browser");
    Cancelbutton = MakeButton(this, "Cancelbutton", "Cance&l", "Cancel - do not use any of these phone book entries");
    // The window starts in managing mode. To pick, the caller hides Closebutton and shows these
    // two before the window is shown, because showEvent chooses the default button by that state.
    OKButton->hide();
    Cancelbutton->hide();
    Closebutton->setDefault(true);

    auto* panel = new QHBoxLayout;
    for (QPushButton* b : {Addbutton, Modifybutton, Deletebutton, Helpbutton})
        panel->addWidget(b);
    panel->addStretch();
    for (QPushButton* b : {OKButton, Closebutton, Cancelbutton})
        panel->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PhoneGrid, 1);
    layout->addLayout(panel);
    resize(592, 403);

    connect(Addbutton, &QPushButton::clicked, this, [this] { AddbuttonClick(); });
    connect(Modifybutton, &QPushButton::clicked, this, [this] { ModifyButtonClick(); });
    connect(Deletebutton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    connect(Helpbutton, &QPushButton::clicked, this, [this] { HelpButtonClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { AcceptbuttonClick(); });
    connect(Closebutton, &QPushButton::clicked, this, [this] { ClosebuttonClick(); });
    connect(Cancelbutton, &QPushButton::clicked, this, [this] { CancelbuttonClick(); });

    // The grid and the table share one current record.
    connect(PhoneGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // When the row is already the table's own, nothing is done. This stops a move
                // begun by the table, which FollowTable passes to the grid, from coming round to
                // the table again.
                if (current.isValid() && current.row() != DataSource->CurrentRow()) {
                    try {
                        DataSource->SetCurrentRow(current.row());
                    } catch (const std::exception& e) {
                        ShowTableError(e);
                    }
                }
            });
    connect(DataSource.get(), &TTableModel::currentRowChanged, this, [this](int row) { FollowTable(row); });
    // The widths come from the model's header data, so they are worked out again after each reset
    // as well as once here.
    connect(DataSource.get(), &QAbstractItemModel::modelReset, this, [this] { SizeColumns(); });
    SizeColumns();
}

// PhoneGrid is a child widget, deleted by the base class destructor only after the members,
// DataSource among them, are gone.
TPhoneBook::~TPhoneBook()
{
    // The grid must let go of the model before the model goes.
    PhoneGrid->setModel(nullptr);
}

// Moves the grid to the table's current record. A negative row names no record and leaves the grid
// as it is. The selection is set only when the row differs, but the row is scrolled into view in
// both cases.
void TPhoneBook::FollowTable(int row)
{
    if (row < 0)
        return;
    QModelIndex index = DataSource->index(row, 0);
    if (PhoneGrid->currentIndex().row() != row)
        PhoneGrid->selectionModel()->setCurrentIndex(index,
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    PhoneGrid->scrollTo(index);
}

void TPhoneBook::SizeColumns()
{
    const int charWidth = QFontMetrics(PhoneGrid->font()).averageCharWidth();
    for (int c = 0; c < DataSource->columnCount(); ++c) {
        // The name column gives 50. The fax column is declared with 0, for which the model reports
        // the field's own width, such as 25. With an average character of 7 pixels the name column
        // becomes 50 * 7 + 8 = 358 pixels wide.
        const int chars = DataSource->headerData(c, Qt::Horizontal, TTableModel::DisplayWidthRole).toInt();
        if (chars > 0)
            PhoneGrid->setColumnWidth(c, chars * charWidth + 8);
    }
}

// The base class handles the event first, then activation refreshes the buttons. This also runs
// when the user comes back from another window, such as the entry editor.
bool TPhoneBook::event(QEvent* e)
{
    const bool handled = QDialog::event(e);
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return handled;
}

// isHidden tells whether the button itself was hidden, whatever the state of its window; isVisible
// would also depend on the window being on screen.
void TPhoneBook::showEvent(QShowEvent* e)
{
    // One default button: Accept while picking, Close while managing.
    if (!OKButton->isHidden())
        OKButton->setDefault(true);
    else
        Closebutton->setDefault(true);
    QDialog::showEvent(e);
}

// Replaces the editor's built-in caps of 35 and 25 with the widths of the open table, for example
// 12 and 8. The table must be open, and the call comes before any text is filled in.
void TPhoneBook::LimitFields(TPhoneBookEditor& editor)
{
    // A table made elsewhere may have narrower fields than the ones we make.
    LimitToField(editor.Name, PhoneTable.FieldByName("NAME").Size());
    LimitToField(editor.Number, PhoneTable.FieldByName("PHONE").Size());
}

// Deleted entries are not counted here, whereas PhoneTable.RecordCount() still includes them until
// the table is packed.
bool TPhoneBook::HasEntries()
{
    return PhoneApollo.sx_QueryRecCount() > 0;
}

void TPhoneBook::SetButtons()
{
    // Let the grid show the change first.
    Ui().Pump->ProcessMessages();
    // Counted after the pump, so that anything done by the events just handled is taken into
    // account.
    const bool any = HasEntries();
    Modifybutton->setEnabled(any);
    Deletebutton->setEnabled(any);
    if (!OKButton->isHidden())
        OKButton->setEnabled(any);
}

void TPhoneBook::FormActivate()
{
    SetButtons();
}

// The inner block destroys the editor before SetButtons pumps messages. The record is appended
// only after an Accept, so a cancelled editor never touches the table.
void TPhoneBook::AddbuttonClick()
{
    {
        TPhoneBookEditor editor(this);
        LimitFields(editor);
        CenterOnMainScreen(&editor);
        if (editor.exec() == mrOk) {
            try {
                PhoneTable.Append();
                StoreText(PhoneTable, "NAME", editor.Name->text());
                StoreText(PhoneTable, "PHONE", editor.Number->text());
                PhoneTable.Post();
            } catch (const std::exception& e) {
                // If Append itself failed there is no insert to undo. If storing or posting
                // failed, Cancel drops the half-filled record so that the table is not left in
                // insert state.
                if (PhoneTable.State() == dsInsert)
                    PhoneTable.Cancel();
                ShowTableError(e);
            }
        }
    }
    SetButtons();
}

// Loads the current record into the editor and writes it back after an Accept. The number of
// entries does not change, so SetButtons is not needed.
void TPhoneBook::ModifyButtonClick()
{
    if (!HasEntries()) {
        Ui().Beeper->Beep();
        return;
    }
    TPhoneBookEditor editor(this);
    try {
        LimitFields(editor);
        editor.Name->setText(FieldText(PhoneTable, "NAME"));
        editor.Number->setText(FieldText(PhoneTable, "PHONE"));
    } catch (const std::exception& e) {
        ShowTableError(e);
        return;
    }
    CenterOnMainScreen(&editor);
    if (editor.exec() != mrOk)
        return;
    try {
        // Edit state begins only now, so the table is not held in it while the dialog is open.
        PhoneTable.Edit();
        StoreText(PhoneTable, "NAME", editor.Name->text());
        StoreText(PhoneTable, "PHONE", editor.Number->text());
        PhoneTable.Post();
    } catch (const std::exception& e) {
        if (PhoneTable.State() == dsEdit)
            PhoneTable.Cancel();
        ShowTableError(e);
    }
}

void TPhoneBook::DeleteButtonClick()
{
    if (!HasEntries()) {
        Ui().Beeper->Beep();
        return;
    }
    try {
        if (AskYesNoDefaultNo("Delete the current phone book entry?:\r" + FieldText(PhoneTable, "NAME"), "Delete"))
            PhoneTable.Delete();
        // Runs after a No as well as after a deletion; a Delete that throws skips it.
        PhoneTable.Refresh();
    } catch (const std::exception& e) {
        ShowTableError(e);
    }
    SetButtons();
}

void TPhoneBook::HelpButtonClick()
{
    Ui().Help->ShowHelp(kHelpContext);
}

void TPhoneBook::AcceptbuttonClick()
{
    // Nothing to hand back from an empty list.
    if (!HasEntries()) {
        Ui().Beeper->Beep();
        return;
    }
    try {
        // The texts are copied before done(), so the caller can read them once exec() returns. A
        // read error leaves the window open instead.
        ChosenName = FieldText(PhoneTable, "NAME");
        ChosenPhone = FieldText(PhoneTable, "PHONE");
    } catch (const std::exception& e) {
        ShowTableError(e);
        return;
    }
    done(mrOk);
}

void TPhoneBook::CancelbuttonClick()
{
    done(mrCancel);
}

// Closing chooses nothing, so it gives the same result as Cancel; only mrOk means that an entry
// was picked.
void TPhoneBook::ClosebuttonClick()
{
    done(mrCancel);
}

void TPhoneBook::reject()
{
    done(mrCancel);
}
