#pragma once
// "Cover Sheet Template Browser": the cover templates (MRVCOV.DBF) in
// description order, with New, Edit, Clone and Delete. Managing mode (the
// main window) leaves by Close; picking mode (the fax editor) shows Accept and
// Cancel instead, and after an Accept the current record of CoverTable is the
// template picked.
//
// The browser works on the tables' CoverTable, which the caller opens
// (TFaxTables::OpenCoverDBF) before creating it and closes after it is gone.

#include <memory>

#include <QDialog>

class QPushButton;
class QTableView;
class TFaxTables;
class TTableModel;

class TCoverBrowse : public QDialog {
    Q_OBJECT
public:
    explicit TCoverBrowse(TFaxTables& tables, QWidget* parent = nullptr);
    ~TCoverBrowse() override;

    QTableView* CoverGrid;
    QPushButton* NewButton;
    QPushButton* ModifyButton;
    QPushButton* CloneButton;
    QPushButton* DeleteButton;
    QPushButton* HelpButton;
    QPushButton* Acceptbutton; // picking mode only
    QPushButton* CloseButton;  // managing mode only
    QPushButton* CancelButton; // picking mode only

    // The grid's model over CoverTable (description order, deleted ones left out).
    TTableModel& CoverDataSource() { return *DataSource; }

    // Accept and Cancel in place of Close.
    void SetPickingMode();

    void FormCreate();
    void FormDestroy() {}
    void NewButtonClick();
    void ModifyButtonClick();
    void CloneButtonClick();
    void DeleteButtonClick();
    void HelpButtonClick();
    void AcceptbuttonClick();
    void CloseButtonClick();
    void CancelButtonClick();

    // Escape and the title bar's close give Cancel's result.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool HasTemplates();
    int DescriptionWidth();
    void FollowTable(int row);

    TFaxTables& Tables;
    bool CloneNext = false;
    std::unique_ptr<TTableModel> DataSource;
};
