/*
 * Drives a spell check as a loop between the editor and the user. CheckNextWord pulls words from
 * the editor until one fails IsCorrect, fills the fields with it and its suggestions, and returns
 * to the event loop. The replace, skip and add handlers do their own work and then call
 * CheckNextWord again; the position in the text is kept by the editor, not here. The dictionaries
 * are opened during construction and the first show posts FormActivate, so SetEditor must be
 * called before that posted call runs. Cancel, Escape and the end of the text all finish in
 * done(), which runs FormClose first.
 */
#include "app/windows/spell/spellchk.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/services/modalresult.h"
#include "app/services/settings.h"
#include "spell/spellchars.h"
#include "platform/files/paths.h"
#include "platform/text/cp1252.h"
#include "platform/richtext/view/richedit.h"
#include "platform/ui/uiservices.h"

namespace {

constexpr char kCaption[] = "Spell Check";
constexpr char kLabel1[] = "Possible spelling error";
constexpr char kLabel2[] = "Replace with";
constexpr char kLabel3[] = "Possible replacements";
constexpr char kWordHint[] = "The spell checker does not have this word in its dictionary";
constexpr char kReplaceAsHint[] = "The spelling error will be replaced with this word if you click Replace";
constexpr char kWordListHint[] = "Click one of these suggested replacements to move it into the Replace With box";
constexpr char kReplaceCaption[] = "Replace ";
constexpr char kReplaceHint[] = "Replace the word";
constexpr char kCancelCaption[] = "Cancel";
constexpr char kCancelHint[] = "Cancel the spell check";
constexpr char kSkipCaption[] = "&Skip Word";
constexpr char kSkipHint[] = "Skip the word";
constexpr char kAddCaption[] = "&Add Word";
constexpr char kAddHint[] = "Add the word to the user dictionary";
constexpr char kComplete[] = "Spell check complete";
constexpr char kMainDictionary[] = "mrv.dct";
constexpr char kUserDictionary[] = "mrvu.dct";
constexpr int kFormWidth = 366;
constexpr int kFormHeight = 284;

// The dictionaries hold Windows-1252 text. The typographic apostrophe is the
// dictionaries' apostrophe; nothing else the walk gives has no byte.
std::string ToDictionary(const QString& word)
{
    std::string out;
    for (QChar c : word) {
        // Tested before the table lookup because Windows-1252 has a byte of its own for U+2019,
        // 0x92, which is not the plain 0x27 wanted here.
        if (c == QChar(0x2019)) {
            out += '\'';
            continue;
        }
        const int b = UnicodeToCp1252(c.unicode());
        // A negative result means the character has no byte. The question mark keeps the output at
        // one byte for each QChar.
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

QString FromDictionary(const std::string& word)
{
    QString out;
    // The cast keeps bytes from 0x80 up from going negative where char is signed: 0xE9 has to be
    // looked up as 233.
    for (char c : word)
        out += QChar(Cp1252ToUnicode(static_cast<uint8_t>(c)));
    return out;
}

// A letter of a word: one the dictionaries can hold as itself. Apostrophe,
// hyphen and grave accent are in their alphabet but join words, they are none.
bool IsSpellingLetter(QChar c)
{
    const int b = UnicodeToCp1252(c.unicode());
    // The sign test must come first, since the cast would turn a result of -1 into the ordinary
    // byte 0xFF.
    return b >= 0 && b != 0x27 && b != 0x2D && b != 0x60 && InSpellAlphabet(static_cast<uint8_t>(b));
}

} // namespace

TSpellCheckDialog::TSpellCheckDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName("SpellCheckDialog");
    setWindowTitle(kCaption);
    setModal(true);
    resize(kFormWidth, kFormHeight);

    Label1 = new QLabel(kLabel1, this);
    Word = new QLineEdit(this);
    Word->setObjectName("Word");
    Word->setToolTip(kWordHint);
    Label2 = new QLabel(kLabel2, this);
    ReplaceAs = new QLineEdit(this);
    ReplaceAs->setObjectName("ReplaceAs");
    ReplaceAs->setToolTip(kReplaceAsHint);
    Label3 = new QLabel(kLabel3, this);
    WordList = new QListWidget(this);
    WordList->setObjectName("WordList");
    WordList->setToolTip(kWordListHint);
    Label1->setBuddy(Word);
    Label2->setBuddy(ReplaceAs);
    Label3->setBuddy(WordList);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Replace = new QPushButton(kReplaceCaption, Panel1);
    Replace->setObjectName("Replace");
    Replace->setToolTip(kReplaceHint);
    Replace->setDefault(true);
    Replace->setAutoDefault(true);
    GetNextWordButton = new QPushButton(kSkipCaption, Panel1);
    GetNextWordButton->setObjectName("GetNextWordButton");
    GetNextWordButton->setToolTip(kSkipHint);
    Addbutton = new QPushButton(kAddCaption, Panel1);
    Addbutton->setObjectName("Addbutton");
    Addbutton->setToolTip(kAddHint);
    Cancelbutton = new QPushButton(kCancelCaption, Panel1);
    Cancelbutton->setObjectName("Cancelbutton");
    Cancelbutton->setToolTip(kCancelHint);
    // Push buttons in a QDialog are auto-default unless told otherwise, so one of these would take
    // Enter over from Replace as soon as it had the focus.
    for (QPushButton* b : {GetNextWordButton, Addbutton, Cancelbutton})
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(Replace);
    buttons->addWidget(GetNextWordButton);
    buttons->addWidget(Addbutton);
    buttons->addStretch(1);
    buttons->addWidget(Cancelbutton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Word);
    layout->addSpacing(4);
    layout->addWidget(Label2);
    layout->addWidget(ReplaceAs);
    layout->addSpacing(4);
    layout->addWidget(Label3);
    layout->addWidget(WordList, 1);
    layout->addSpacing(6);
    layout->addWidget(Panel1);

    setTabOrder(Word, ReplaceAs);
    setTabOrder(ReplaceAs, WordList);
    setTabOrder(WordList, Replace);
    setTabOrder(Replace, GetNextWordButton);
    setTabOrder(GetNextWordButton, Addbutton);
    setTabOrder(Addbutton, Cancelbutton);

    connect(Replace, &QPushButton::clicked, this, [this] { ReplaceClick(); });
    connect(GetNextWordButton, &QPushButton::clicked, this, [this] { GetNextWordButtonClick(); });
    connect(Addbutton, &QPushButton::clicked, this, [this] { AddbuttonClick(); });
    connect(Cancelbutton, &QPushButton::clicked, this, [this] { CancelbuttonClick(); });
    // A click on the row that is already current changes no row, so this signal is needed to bring
    // a suggestion back after the user has typed over it.
    connect(WordList, &QListWidget::itemClicked, this, [this] { WordListDblClick(); });
    connect(WordList, &QListWidget::itemDoubleClicked, this, [this] { WordListDblClick(); });
    // Choosing with the arrow keys counts as a click: Enter then replaces with
    // the suggestion chosen.
    connect(WordList, &QListWidget::currentRowChanged, this, [this] { WordListDblClick(); });

    FormCreate();
}

// Covers a dialog destroyed without done(); after a normal ending this is a second Close.
TSpellCheckDialog::~TSpellCheckDialog()
{
    QuorvSpell1.Close();
}

// Gives the editor the letter rule its word walk uses; nothing in this class takes the rule back
// afterwards. Editor is a QPointer and turns null if the editor is destroyed first, which is why
// the handlers test it.
void TSpellCheckDialog::SetEditor(TRichEdit* editor)
{
    Editor = editor;
    if (Editor)
        Editor->SetWordLetters(IsSpellingLetter);
}

// Meant to run once, from the constructor: DictionaryName is extended in place, so a second run
// would put the data folder in front of it twice.
void TSpellCheckDialog::FormCreate()
{
    QuorvSpell1.OpenMain(JoinPath(AssetFolder(), kMainDictionary));
    // Without the main dictionary the component falls back on its own name:
    // in the data folder, never in whatever the current folder is.
    QuorvSpell1.DictionaryName = ProgramDir() + QuorvSpell1.DictionaryName;
    const std::string user = ProgramDir() + kUserDictionary;
    // CreateUser is reached only when no such file exists, so a word list that fails to open is
    // not made anew over the user's words.
    UserDictionary = FileExists(user) ? QuorvSpell1.OpenUser(user) : QuorvSpell1.CreateUser(user, {});
    // AddbuttonClick passes the id on without a test; the disabled button is what keeps -1 out of
    // AddWord.
    Addbutton->setEnabled(UserDictionary != -1);
    FirstActivation = true;
}

void TSpellCheckDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The check starts once the modal loop runs.
    if (FirstActivation)
        Ui().Poster->Post(this, [this] { FormActivate(); });
}

void TSpellCheckDialog::FormActivate()
{
    if (!FirstActivation)
        return;
    // Cleared before the check starts, because CheckNextWord may show a message, and a second
    // posted activation must not restart the walk.
    FirstActivation = false;
    if (Editor)
        Editor->RestartWordWalk();
    CheckNextWord();
    // Enter replaces, typing gives the replacement.
    ReplaceAs->setFocus();
}

bool TSpellCheckDialog::IsCorrect(const std::string& word)
{
    if (QuorvSpell1.CheckWord(word))
        return true;
    // The dictionaries hold few joined words: "well-known" is right when "well"
    // and "known" are.
    if (word.find('-') == std::string::npos)
        return false;
    // Looks up the parts between hyphens. In "well-known", 10 bytes long, the hyphen is at 4, so
    // the first part is 0 to 4; the next search finds nothing, min turns that into 10, and the
    // last part is 5 to 10. Then from becomes 11 and the loop ends. A trailing hyphen gives one
    // more, empty part.
    size_t from = 0;
    while (from <= word.size()) {
        const size_t to = std::min(word.find('-', from), word.size());
        if (!QuorvSpell1.CheckWord(word.substr(from, to - from)))
            return false;
        from = to + 1;
    }
    return true;
}

// After the loop an empty w means the end of the text or no editor, and a filled one is the word
// to ask about.
void TSpellCheckDialog::CheckNextWord()
{
    QString w;
    for (;;) {
        w = Editor ? Editor->NextWord() : QString();
        if (w.isEmpty())
            break;
        const std::string word = ToDictionary(w);
        if (IsCorrect(word))
            continue;
        WordList->clear();
        // A word met on several ways through the dictionaries is offered once.
        QStringList offered;
        for (const std::string& s : QuorvSpell1.Suggest(word))
            if (const QString text = FromDictionary(s); !offered.contains(text))
                offered << text;
        WordList->addItems(offered);
        // Editor needs no test here, as without one w would have been empty. ReplaceClick later
        // writes over this selection.
        Editor->SelectWalkWord();
        break;
    }
    Word->setText(w);
    // With no suggestion the word itself is offered, so Replace then writes it back unchanged and
    // the walk goes on.
    ReplaceAs->setText(WordList->count() > 0 ? WordList->item(0)->text() : w);
    ReplaceAs->selectAll();
    if (w.isEmpty()) {
        hide();
        ShowInformation(kComplete);
        // Posted, not called, so that the click handler that led here can finish first:
        // ReplaceClick still has its change notice to send.
        Ui().Poster->Post(this, [this] { UMCloseForm(); });
    }
}

// Nothing remembers the skip, so the same word stops the walk again at its next occurrence.
void TSpellCheckDialog::GetNextWordButtonClick()
{
    CheckNextWord();
}

void TSpellCheckDialog::ReplaceClick()
{
    if (Editor)
        Editor->ReplaceSelection(ReplaceAs->text());
    CheckNextWord();
    if (Editor)
        Editor->NotifyChanged();
}

void TSpellCheckDialog::AddbuttonClick()
{
    // Stores the text of the field, which the user may have edited, and leaves the word in the
    // editor as it is. An emptied field adds nothing, but the walk still moves on.
    if (!Word->text().isEmpty())
        QuorvSpell1.AddWord(ToDictionary(Word->text()), UserDictionary);
    CheckNextWord();
}

void TSpellCheckDialog::WordListDblClick()
{
    // A list can make a row current without selecting it, for instance on gaining the focus;
    // asking for a selection keeps that from overwriting a typed replacement.
    if (QListWidgetItem* item = WordList->currentItem(); item && item->isSelected())
        ReplaceAs->setText(item->text());
}

void TSpellCheckDialog::CancelbuttonClick()
{
    done(mrCancel);
}

void TSpellCheckDialog::CancelClick()
{
    close();
}

void TSpellCheckDialog::UMCloseForm()
{
    done(mrCancel);
}

// Closed is never cleared and FirstActivation is never set again after the start, so one dialog
// object serves one check.
void TSpellCheckDialog::FormClose()
{
    if (Closed)
        return;
    Closed = true;
    if (Editor)
        Editor->SetSelection(0, 0);
    QuorvSpell1.Close();
}

void TSpellCheckDialog::reject()
{
    done(mrCancel);
}

void TSpellCheckDialog::done(int result)
{
    FormClose();
    QDialog::done(result);
}
