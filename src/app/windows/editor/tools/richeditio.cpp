/*
 * Passes a table's document calls to an editor control: loading and saving go to its rich
 * document, clearing and repainting to the control itself.
 */
#include "app/windows/editor/tools/richeditio.h"

#include "platform/richtext/view/richedit.h"

void TRichEditIo::Clear()
{
    Editor.Clear();
}

bool TRichEditIo::LoadFromFile(const std::string& fileName)
{
    return Editor.RichDocument().LoadFromFile(fileName);
}

bool TRichEditIo::SaveToFile(const std::string& fileName)
{
    return Editor.RichDocument().SaveToFile(fileName);
}

void TRichEditIo::Repaint()
{
    Editor.Repaint();
}
