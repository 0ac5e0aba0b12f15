#pragma once
// "Spell Check": walks the text of one editor word by word, stops at each word
// no dictionary holds, selects it in the editor and offers replacements; the
// user replaces the word, skips it or adds it to the user dictionary. The main
// dictionary "mrv.dct" comes with the program, the user dictionary "mrvu.dct"
// lives in the data folder and is made when missing. The check starts when the
// dialog is first shown and ends at the end of the text ("Spell check
// complete"), or on Cancel; replacements stay made either way.

#include <QDialog>
#include <QPointer>

#include "spell/quorvs32.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QWidget;
class TRichEdit;

class TSpellCheckDialog : public QDialog {
    Q_OBJECT
public:
    explicit TSpellCheckDialog(QWidget* parent = nullptr);
    ~TSpellCheckDialog() override;

    // The editor to check; set by the caller before showing. Not owned.
    void SetEditor(TRichEdit* editor);

    QLabel* Label1;  // "Possible spelling error"
    QLineEdit* Word; // the word found; may be edited before Add Word
    QLabel* Label2;  // "Replace with"
    QLineEdit* ReplaceAs;
    QLabel* Label3;        // "Possible replacements"
    QListWidget* WordList; // the suggestions
    QWidget* Panel1;       // the buttons
    QPushButton* Replace;  // default
    QPushButton* Cancelbutton;
    QPushButton* GetNextWordButton;
    QPushButton* Addbutton;
    TQuorvSpell QuorvSpell1;

    // -1 when no user dictionary could be opened or made.
    int UserDictionaryId() const { return UserDictionary; }

    void FormCreate();
    void FormActivate();
    void CheckNextWord();
    void GetNextWordButtonClick();
    void ReplaceClick();
    void AddbuttonClick();
    void WordListDblClick();
    void CancelbuttonClick();
    void CancelClick();
    void FormClose();
    void UMCloseForm();

    // Closing in any way (buttons, Escape, the title bar) releases the editor's
    // selection and the dictionaries first.
    void done(int result) override;
    // Escape and the title bar's close give Cancel's result.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool IsCorrect(const std::string& word);

    QPointer<TRichEdit> Editor;
    bool FirstActivation = false;
    bool Closed = false;
    int UserDictionary = -1;
};
