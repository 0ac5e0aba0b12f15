/*
 * Defines functions with libtiff's own names, so that calls bound to them arrive here first.
 * TIFFOpen looks the name up among the registered sources or sinks and returns a VirtualFile
 * disguised as a TIFF handle; the later calls recognise it by its address in the set of open
 * handles. Reads fetch pages from the source on demand, while writes gather rows in the
 * VirtualFile until TIFFWriteDirectory hands them to the sink. Any other handle goes on to
 * libtiff.
 */
#include "testing/softmodem/class2/virtualtiff.h"

#include <tiffio.h>

#include <dlfcn.h>

#include <cstdarg>
#include <map>
#include <set>

namespace {

// At most one of source and sink is set, by TIFFOpen. Neither is owned, so the registered object
// must outlive the open file, even if its name is taken off meanwhile.
struct VirtualFile {
    VirtualTiffSource* source = nullptr; // reading
    VirtualTiffSink* sink = nullptr;     // writing
    int directory = 0;
    VirtualPage page; // the page being written
};

// A function-local static is built on first use, so registering from another file's static
// initialiser works too.
std::map<std::string, VirtualTiffSource*>& Sources()
{
    static std::map<std::string, VirtualTiffSource*> m;
    return m;
}

std::map<std::string, VirtualTiffSink*>& Sinks()
{
    static std::map<std::string, VirtualTiffSink*> m;
    return m;
}

std::set<const void*>& Open()
{
    static std::set<const void*> s;
    return s;
}

// The set is searched by address alone, so a real TIFF handle is never dereferenced as a
// VirtualFile.
VirtualFile* Virtual(TIFF* t)
{
    return Open().count(t) ? reinterpret_cast<VirtualFile*>(t) : nullptr;
}

// RTLD_NEXT skips the definition in this object and finds the next one in the search order; a
// plain call by name would come back here and recurse.
template <typename F> F Next(const char* name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Rounds up to whole bytes: 1728 pixels give 216, 1729 give 217.
size_t RowBytes(const VirtualPage& p)
{
    return (p.Width + 7) / 8;
}

} // namespace

void RegisterVirtualTiffSource(const std::string& name, VirtualTiffSource* source)
{
    if (source)
        Sources()[name] = source;
    else
        Sources().erase(name);
}

void RegisterVirtualTiffSink(const std::string& name, VirtualTiffSink* sink)
{
    if (sink)
        Sinks()[name] = sink;
    else
        Sinks().erase(name);
}

// The libtiff entry points that spandsp uses, answered for virtual files.
extern "C" {

TIFF* TIFFOpen(const char* name, const char* mode)
{
    // Append counts as writing; a null mode or one such as "r" counts as reading. A name
    // registered only for the other direction falls through to libtiff.
    const bool write = mode && (mode[0] == 'w' || mode[0] == 'a');
    if (!write && Sources().count(name)) {
        auto* f = new VirtualFile;
        f->source = Sources()[name];
        Open().insert(f);
        return reinterpret_cast<TIFF*>(f);
    }
    if (write && Sinks().count(name)) {
        auto* f = new VirtualFile;
        f->sink = Sinks()[name];
        Open().insert(f);
        return reinterpret_cast<TIFF*>(f);
    }
    static auto next = Next<TIFF* (*)(const char*, const char*)>("TIFFOpen");
    return next(name, mode);
}

void TIFFClose(TIFF* t)
{
    if (VirtualFile* f = Virtual(t)) {
        // The address must leave the set, or a real TIFF later allocated there would be taken for
        // a virtual file. Rows not yet passed on by TIFFWriteDirectory are discarded.
        Open().erase(f);
        delete f;
        return;
    }
    static auto next = Next<void (*)(TIFF*)>("TIFFClose");
    next(t);
}

int TIFFSetDirectory(TIFF* t, tdir_t d)
{
    if (VirtualFile* f = Virtual(t)) {
        // A missing page leaves the current directory unchanged. A sink has no pages to check, so
        // any number succeeds.
        if (f->source && !f->source->HasPage(int(d)))
            return 0;
        f->directory = int(d);
        return 1;
    }
    static auto next = Next<int (*)(TIFF*, tdir_t)>("TIFFSetDirectory");
    return next(t, d);
}

int TIFFGetField(TIFF* t, uint32_t tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    int r = 0;
    if (VirtualFile* f = Virtual(t)) {
        if (f->source) {
            // The length needs the rows; everything else is the page's format.
            const VirtualPage format = tag == TIFFTAG_IMAGELENGTH ? VirtualPage{} : f->source->Format(f->directory);
            r = 1;
            switch (tag) {
            case TIFFTAG_BITSPERSAMPLE:
            case TIFFTAG_SAMPLESPERPIXEL: *va_arg(ap, uint16_t*) = 1; break;
            case TIFFTAG_PHOTOMETRIC: *va_arg(ap, uint16_t*) = PHOTOMETRIC_MINISWHITE; break;
            case TIFFTAG_RESOLUTIONUNIT: *va_arg(ap, uint16_t*) = RESUNIT_INCH; break;
            case TIFFTAG_IMAGEWIDTH: *va_arg(ap, uint32_t*) = format.Width; break;
            case TIFFTAG_IMAGELENGTH:
                *va_arg(ap, uint32_t*) = uint32_t(f->source->Content(f->directory).Rows.size());
                break;
            case TIFFTAG_XRESOLUTION: *va_arg(ap, float*) = 204.0f; break;
            case TIFFTAG_YRESOLUTION: *va_arg(ap, float*) = format.Fine ? 196.0f : 98.0f; break;
            default: r = 0; break;
            }
        }
    } else {
        // Variadic arguments can't be passed on through another variadic call, so this uses
        // libtiff's va_list form instead of Next.
        r = TIFFVGetField(t, tag, ap);
    }
    va_end(ap);
    return r;
}

int TIFFSetField(TIFF* t, uint32_t tag, ...)
{
    va_list ap;
    va_start(ap, tag);
    int r = 1;
    // The types read must match what the caller passed after promotion: a float resolution arrives
    // as a double.
    if (VirtualFile* f = Virtual(t)) {
        // Only what a page needs; the other tags are taken and dropped.
        if (tag == TIFFTAG_IMAGEWIDTH)
            f->page.Width = va_arg(ap, uint32_t);
        else if (tag == TIFFTAG_YRESOLUTION)
            f->page.Fine = va_arg(ap, double) > 60.0; // 196 per inch or 77 per cm
    } else {
        r = TIFFVSetField(t, tag, ap);
    }
    va_end(ap);
    return r;
}

int TIFFReadScanline(TIFF* t, void* buf, uint32_t row, uint16_t sample)
{
    if (VirtualFile* f = Virtual(t)) {
        if (!f->source)
            return -1;
        // Content is asked anew for each row, so the source may be called many times for one page.
        const VirtualPage& p = f->source->Content(f->directory);
        if (row >= p.Rows.size())
            return -1;
        const auto& r = p.Rows[row];
        // Copies the whole stored row; the caller's buffer must have room for it.
        std::copy(r.begin(), r.end(), static_cast<uint8_t*>(buf));
        return 1;
    }
    static auto next = Next<int (*)(TIFF*, void*, uint32_t, uint16_t)>("TIFFReadScanline");
    return next(t, buf, row, sample);
}

tmsize_t TIFFWriteEncodedStrip(TIFF* t, uint32_t strip, void* data, tmsize_t n)
{
    if (VirtualFile* f = Virtual(t)) {
        // The width must be set before the strips come, as it decides where rows are cut: at width
        // 1728, 648 bytes become three rows of 216. Rows are appended in call order, whatever the
        // strip number.
        const size_t bytes = RowBytes(f->page);
        const auto* p = static_cast<const uint8_t*>(data);
        for (tmsize_t i = 0; i + tmsize_t(bytes) <= n; i += tmsize_t(bytes))
            f->page.Rows.emplace_back(p + i, p + i + bytes);
        return n;
    }
    static auto next = Next<tmsize_t (*)(TIFF*, uint32_t, void*, tmsize_t)>("TIFFWriteEncodedStrip");
    return next(t, strip, data, n);
}

int TIFFWriteDirectory(TIFF* t)
{
    if (VirtualFile* f = Virtual(t)) {
        // The writer goes over its directories again when it closes the file;
        // only a directory with rows written since the last one is a page.
        if (f->sink && !f->page.Rows.empty()) {
            // The sink sees the page by reference and must copy what it keeps, since the rows are
            // cleared next. Width and resolution carry over to the next page.
            f->sink->PageWritten(f->page);
            f->page.Rows.clear();
        }
        return 1;
    }
    static auto next = Next<int (*)(TIFF*)>("TIFFWriteDirectory");
    return next(t);
}

uint32_t TIFFDefaultStripSize(TIFF* t, uint32_t request)
{
    // The result is in rows: a request of 0 gives 1048576, enough to hold a fax page in a single
    // strip.
    if (Virtual(t))
        return request > 0 ? request : 1u << 20;
    static auto next = Next<uint32_t (*)(TIFF*, uint32_t)>("TIFFDefaultStripSize");
    return next(t, request);
}

} // extern "C"
