#pragma once
// "Phone Book Browser": the list of phone-book entries (MRVPB.DBF) with New,
// Edit and Delete. Managing mode (the main window) leaves by Close; picking
// mode (the fax editor) shows Accept and Cancel instead, and an Accept hands
// the current entry back in ChosenName and ChosenPhone.
//
// The window brings its own table: the caller opens it with
// TFaxTables::OpenPhoneDBF(PhoneTable, PhoneApollo) and shows the window only
// when that succeeds. The table closes when the window is destroyed. Every
// change reaches the table at once and stays even when the window is cancelled.

#include <memory>

#include <QDialog>
#include <QString>

#include "platform/tables/apollo.h"
#include "platform/tables/qt/tablemodel.h"
#include "platform/tables/table.h"

class QPushButton;
class QTableView;
class QWidget;
class TPhoneBookEditor;

class TPhoneBook : public QDialog {
    Q_OBJECT
public:
    explicit TPhoneBook(QWidget* parent = nullptr);
    ~TPhoneBook() override;

    TTable PhoneTable;
    TApollo PhoneApollo{&PhoneTable};

    QTableView* PhoneGrid;
    QPushButton* Addbutton;
    QPushButton* Modifybutton;
    QPushButton* Deletebutton;
    QPushButton* Helpbutton;
    QPushButton* OKButton;     // picking mode only
    QPushButton* Closebutton;  // managing mode only
    QPushButton* Cancelbutton; // picking mode only

    // Set by Accept.
    QString ChosenName;
    QString ChosenPhone;

    // The grid's model over PhoneTable (name order, deleted entries left out).
    TTableModel& PhoneDataSource() { return *DataSource; }

    void FormActivate();
    void AddbuttonClick();
    void ModifyButtonClick();
    void DeleteButtonClick();
    void HelpButtonClick();
    void AcceptbuttonClick();
    void CancelbuttonClick();
    void ClosebuttonClick();

    // Escape and the title bar's close give Cancel's result.
    void reject() override;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void SetButtons();
    bool HasEntries();
    void LimitFields(TPhoneBookEditor& editor);
    void FollowTable(int row);
    void SizeColumns();

    // Declared after the table so that it goes first: it watches the table.
    std::unique_ptr<TTableModel> DataSource;
};
