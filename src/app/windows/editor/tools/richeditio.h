#pragma once
// An editor control as the table's document routines see it: a memo is
// loaded into what the user sees, and what he sees is saved.

#include "app/services/faxtables.h"

class TRichEdit;

class TRichEditIo : public IRichTextDocument {
public:
    explicit TRichEditIo(TRichEdit& editor) : Editor(editor) {}
    void Clear() override;
    bool LoadFromFile(const std::string& fileName) override;
    bool SaveToFile(const std::string& fileName) override;
    void Repaint() override;

private:
    TRichEdit& Editor;
};
