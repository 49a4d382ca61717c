// The ghost catalogue: one CGHOST per surface definition file ("SVG3" files in ghosts\),
// in the order the files were read. Images are loaded lazily through a loader the viewer
// supplies (GDI in the library, a fake in tests).
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "viewer/surface_map.h"

// A loaded surface sheet, as far as the catalogue and the player need to know it.
class ISurfaceImage {
public:
    virtual ~ISurfaceImage() = default;
    virtual const std::u16string& Path() const = 0;  // the path it was loaded from
    virtual std::int32_t Width() const = 0;          // pixels; places the cells
};

// Makes an image from a path; null when the file is missing or undecodable.
using SurfaceImageLoader = std::function<std::unique_ptr<ISurfaceImage>(const std::u16string& path)>;

struct CGHOST {
    std::optional<std::u16string> surfaceFile;  // relative to the ghosts folder
    std::optional<std::u16string> sakuraName;   // the ghost's name for lookups
    std::optional<std::u16string> unyuName;
    CSURFACEMAP surfaces;
    std::unique_ptr<ISurfaceImage> image;
};

struct SurfacePosition {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

constexpr std::int32_t kSurfaceCellWidth = 48;
constexpr std::int32_t kSurfaceCellHeight = 64;

// Sheet position of cell `cell` on an image `imageWidth` pixels wide (unsigned arithmetic).
SurfacePosition CellPosition(std::int32_t cell, std::int32_t imageWidth);

// Results of reading one definition file.
enum SvgResult : int {
    kSvgOk = 0,
    kSvgNotDefinition = 1,    // does not begin with "SVG3" or has no line end: no ghost
    kSvgRangeTooLong = 2,     // a range line spanned more than kMaxSurfacesPerLine numbers
                              // (that line was skipped; the ghost is made all the same)
    kSvgTooManySurfaces = 3,  // the ghost reached kMaxSurfacesPerGhost; later lines skipped
};

// A definition file is a few hundred bytes; anything larger is not one.
constexpr std::size_t kMaxDefinitionBytes = 1u << 20;
// A range line such as "0-2147483647:*" would make billions of entries.
constexpr std::int64_t kMaxSurfacesPerLine = 4096;
constexpr std::int64_t kMaxSurfacesPerGhost = 65536;

// The library-wide running cell counter that "+" values continue from; starts at 0 when the
// library is loaded and is never reset.
std::int32_t& RunningCellCounter();

// Reads the bytes of one definition file into `ghost`. Returns kSvgNotDefinition (and leaves
// `ghost` untouched) for a file that is not one; otherwise the ghost is defined and the
// result says whether a bound was hit. `counter` is the running cell counter.
int ParseSurfaceDefinition(std::string_view bytes, CGHOST& ghost, std::int32_t& counter);
// Applies one range line (N:V or N-M:V) to `map`; used for fields without "=" and `surface`.
int ApplyRangeLine(std::string_view line, CSURFACEMAP& map, std::int32_t& counter, std::int64_t* budget = nullptr);

class CGHOSTCATALOG {
public:
    explicit CGHOSTCATALOG(SurfaceImageLoader loader);
    virtual ~CGHOSTCATALOG() = default;

    // Builds the catalogue from the "*.txt" files of `folder`; with no such file the
    // catalogue is left as it was.
    void ScanGhosts(const std::u16string& folder);
    // First ghost whose sakura name is exactly `name`; null for none or a null name.
    CGHOST* FindGhost(const std::u16string* name);
    CGHOST* FirstGhost();
    // Loads the ghost's image (folder + surface file) unless it holds that one already.
    ISurfaceImage* LoadGhostImage(CGHOST* ghost);
    // Cell of `number`, or -1; the position is written only when found and an image is loaded.
    std::int32_t GetSurfaceCell(const CGHOST* ghost, std::int32_t number, SurfacePosition* position) const;
    void ClearGhosts();

    std::size_t Count() const { return ghosts_.size(); }
    const std::optional<std::u16string>& Folder() const { return folder_; }
    // Reads one definition file and appends its ghost; kSvgNotDefinition or a file error
    // appends nothing.
    int ParseFile(const std::u16string& path);

private:
    std::list<CGHOST> ghosts_;
    std::optional<std::u16string> folder_;
    SurfaceImageLoader loader_;
};
