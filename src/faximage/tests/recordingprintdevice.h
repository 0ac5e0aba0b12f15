/*
 * Turns each drawing call into one line of text in `ops`, so a test can compare a whole print job
 * as strings. The public fields are controls as well as results: a test sets the page size,
 * orientation, `beginOk` or `endOk`, runs the printing code, then reads `ops` and `bitmaps`.
 * Pixels are kept only in `bitmaps`; the op for a bitmap holds just its sizes and position.
 */
#pragma once

// A print device that records what is drawn on it, for the fax printer's tests.

#include <string>
#include <vector>

#include "faximage/faxprintdevice.h"

class RecordingPrintDevice : public FaxPrintDevice {
public:
    std::vector<std::string> ops;    // one line per call that draws or ends something
    std::vector<MonoBitmap> bitmaps; // the bitmaps drawn, in order
    std::string title;
    bool printing = false;
    // When false, BeginDoc returns false without logging "begin" or setting `printing`.
    bool beginOk = true;
    // Only the answer of EndDoc: "end" is logged and `printing` cleared even when this is false.
    bool endOk = true;
    TPrinterOrientation orientation = poPortrait;
    int width = 4800;
    int height = 6600;
    int pointSize = 0;

    std::string Title() const override { return title; }
    void SetTitle(const std::string& t) override { title = t; }
    bool BeginDoc() override
    {
        if (printing || !beginOk)
            return false;
        printing = true;
        ops.push_back("begin " + title);
        return true;
    }
    bool EndDoc() override
    {
        ops.push_back("end");
        printing = false;
        return endOk;
    }
    void Abort() override
    {
        ops.push_back("abort");
        printing = false;
    }
    bool Printing() const override { return printing; }
    void NewPage() override { ops.push_back("sheet"); }
    TPrinterOrientation Orientation() const override { return orientation; }
    int PageWidth() const override { return width; }
    int PageHeight() const override { return height; }
    void SetFont(const TFxFont& f, int size) override
    {
        // Kept because TextHeight is computed from it: size 12 gives 120 for whatever text, and 0
        // before the first SetFont.
        pointSize = size;
        ops.push_back("font " + f.Name + " " + std::to_string(size));
    }
    // Ten pixels a point, so heights are easy to follow.
    int TextHeight(const std::string&) override { return pointSize * 10; }
    void TextRect(const TPrintRect& c, int x, int y, const std::string& text) override
    {
        ops.push_back("text " + Rect(c) + " at " + std::to_string(x) + "," + std::to_string(y) + " " + text);
    }
    void DrawLine(int x1, int y1, int x2, int y2) override
    {
        ops.push_back("line " + std::to_string(x1) + "," + std::to_string(y1) + " " + std::to_string(x2) + "," +
                      std::to_string(y2));
    }
    void StretchBitmap(int x, int y, int w, int h, const MonoBitmap& b) override
    {
        ops.push_back("bitmap " + std::to_string(b.Width()) + "x" + std::to_string(b.Height()) + " at " +
                      std::to_string(x) + "," + std::to_string(y) + " size " + std::to_string(w) + "x" +
                      std::to_string(h));
        // Stored at the same index as its line among the "bitmap" ops.
        bitmaps.push_back(b);
    }

    static std::string Rect(const TPrintRect& r)
    {
        return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
               std::to_string(r.Bottom);
    }
    // The ops that start with a prefix.
    std::vector<std::string> Only(const std::string& prefix) const
    {
        std::vector<std::string> out;
        // rfind from position 0 can match only at the start, so a prefix that turns up later in an
        // op does not count. An empty prefix returns every op.
        for (const std::string& o : ops)
            if (o.rfind(prefix, 0) == 0)
                out.push_back(o);
        return out;
    }
};
