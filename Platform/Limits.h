#pragma once

#include <cstddef>
#include <cstdint>

// The figures no reader may pass, each with its reason, in one place. A limit prices the work or
// the memory a file costs to read, draw or write, never a count of one kind of case: a file of
// many cheap things passes where one of a few dear ones is refused. Every reader asks here; the
// reasons a user reads (on a box's warning, in an alert and in the log) are built from these
// figures where the refusal is made. The README lists the ones a user meets.
namespace pf::limits {

// ---- Files

// The most bytes read from any file (documents, pictures, preferences): no file a user makes or
// imports comes near, and a read past it is a device or a mistake, never a picture.
inline constexpr std::size_t kFileBytes = std::size_t{1} << 30;

// The most bytes of a property list (a document or the preferences) and of what its shared
// objects expand to once each reference is read into a copy: a document of 100,000 shape nodes
// takes about 700 MB as XML, and reading one holds its values and a chunk of its text, never the
// whole text. A binary list of more objects than kPropertyListObjects is not one of ours (that
// document holds 22.5 million; the check keeps about 30 bytes of bookkeeping an object).
inline constexpr std::size_t kPropertyListBytes = kFileBytes;
inline constexpr std::uint64_t kPropertyListObjects = 32'000'000;

// A keyed archive (the colours and fonts some documents store) copies a shared string for every
// reference to it: real archives copy a few kilobytes, a long string referenced over and over
// would turn a small file into gigabytes. Its type encodings are scanned at most
// kArchiveTypeWorkPerByte characters for each byte of the archive and never more than
// kArchiveTypeWork: a real value is described by a few dozen characters (a rectangle of two nested
// structures: 64 characters for 5 to 21 bytes), an array of empty structures by thousands a byte.
inline constexpr std::size_t kArchiveExpandedBytes = std::size_t{64} << 20;
inline constexpr std::size_t kArchiveTypeWorkPerByte = 64;
inline constexpr std::size_t kArchiveTypeWork = std::size_t{16} << 20;

// The largest font file read: larger than any font.
inline constexpr std::size_t kFontFileBytes = std::size_t{256} << 20;

// The most bytes of SVG text read from a file: an SVG of more is not a drawing anybody edits, and
// its node tree alone would take gigabytes.
inline constexpr std::size_t kSvgTextBytes = std::size_t{512} << 20;

// ---- Pictures (bitmaps)

// Cairo's largest image surface side.
inline constexpr int kBitmapSide = 32767;
// The most pixels a bitmap holds: 268 million pixels, 1 GiB.
inline constexpr std::int64_t kBitmapPixels = std::int64_t{1} << 28;

// What a file may decode to at its full size: 40 million pixels (a 600-dpi scan of a page, an 8K
// frame, any camera's photo), or kPixelsPerFileByte for each byte of the file when that is more.
inline constexpr std::int64_t kFullSizePixels = 40'000'000;

// The pixels a picture may hold for each byte of its file, as honest pictures do: a camera's JPEG
// holds 3 to 7 (40 million pixels in 6 to 15 MB), a PNG photo well under 1, a flat drawing rarely
// 50. A picture holds more only from kOutsizedPicturePixels, which all such pictures share: a
// flat picture its compression shrinks a thousandfold, a "decompression bomb" (a 31 KB PNG of
// 16,000 x 16,000 pixels holds 8,000 a byte), but also a 1-bit scan of a text page at 600 dpi
// (35 million pixels in 110 to 380 KB, 90 to 320 a byte). So a document of D bytes of files holds
// at most 48 D pixels beyond that allowance, however it splits them.
inline constexpr std::int64_t kPixelsPerFileByte = 48;

// The pixels the pictures of every box may hold at once, in all the documents open (about
// 1.6 GB): ten pictures of 40 million pixels fit whole. A picture read while the others hold
// nearly all of it is read reduced to what is left, or refused where its reader cannot reduce it.
inline constexpr std::int64_t kHeldPicturePixels = 400'000'000;

// The pixels that pictures far larger than their files may hold at once beyond what their files
// account for (160 MB): one picture of 40 million pixels, one such scan, or one bomb read at its
// file's own budget; the next are read reduced to what is left.
inline constexpr std::int64_t kOutsizedPicturePixels = 40'000'000;

// libjpeg's own memory besides the bitmap is bounded by the file's pixel budget, and never above
// this: a progressive or multi-scan picture keeps the coefficients of its whole full-size picture
// (two bytes a sample, up to six bytes a pixel) however much it is reduced.
inline constexpr long kJpegWorkingBytes = 1L << 30;

// A JPEG stored in several scans: each scan walks every block of the components it holds, and a
// scan of a progressive picture can pass over tens of thousands of blocks in a few bits (an
// end-of-band run), so a file of a few kilobytes a scan could have the reader walk its
// coefficients tens of thousands of times. Encoders store a picture in at most a dozen or two such
// passes, and refine each coefficient two or three times (a refining scan looks at every
// coefficient of its band, up to 63 times a first scan's work): past kJpegScanPassesOverBlocks
// passes over the blocks, or kJpegRefinementPasses over every coefficient, the read is stopped.
inline constexpr long long kJpegScanPassesOverBlocks = 64;
inline constexpr long long kJpegRefinementPasses = 4;

// ---- SVG documents (the picture of an import box, and the SVG library)

// The most elements a document holds, and the most steps its style sheets may take to match
// them (selectors tried against elements): far beyond any drawing, and a bound on the memory and
// the time a crafted one asks for.
inline constexpr std::size_t kSvgElements = 1'000'000;
inline constexpr std::size_t kSvgStyleSteps = 50'000'000;

// The most layers the layer tree that draws a document builds (a layer for each group, shape,
// image and nested document drawn, copies made by references included).
inline constexpr std::size_t kSvgLayers = 200'000;

// The deepest nesting of elements, references and nested `svg` together: the reader and the
// layer tree walk it, and no drawing made by hand or by a tool nests a tenth as deep.
inline constexpr int kSvgDepth = 256;

// What the references of a document (clip paths, masks, paints, `use`) may cost to draw: each
// element instance a reference makes counts one, a mask's or a complex clip's offscreen groups
// kSvgMaskGroupCost more. As many as the layer tree draws: a node tree of this size takes some
// 200 MB at most.
inline constexpr std::size_t kSvgReferenceCost = 200'000;

// What one instance of a mask, or of a clip path that is not one plain shape, costs beyond its
// elements: the masked layer and the mask are each drawn into an offscreen group as large as what
// they cover and then composited, which costs as much as drawing some sixteen shapes of that size.
inline constexpr std::size_t kSvgMaskGroupCost = 16;

// The path data a text may hold once its references are expanded: kSvgPathDataPerTextByte bytes
// a byte of text, at least kSvgLeastPathDataBytes and at most kSvgPathDataBytes. Reading path
// data, drawing it as a picture and as a thumbnail, and reading its outline take some 0.1 s a
// megabyte: a few hundred bytes of a long polygon copied by references to 256 MB took 20 s.
inline constexpr std::size_t kSvgPathDataBytes = std::size_t{256} << 20;
inline constexpr std::size_t kSvgPathDataPerTextByte = 32;
inline constexpr std::size_t kSvgLeastPathDataBytes = std::size_t{16} << 20;

// The most pixels the offscreen groups of a document's masks, clip paths and translucent or
// blended groups may take at the resolution they are priced at. A PDF page draws each luminance
// mask into a bitmap at 300 pixels an inch and keeps it until the page is written, a bitmap draws
// each group through surfaces as large as it covers: this bounds both to a few seconds and some
// 160 MB. Ordinary masks (one per object, or a few the size of the page) stay below it.
inline constexpr double kSvgMaskPixels = 40'000'000.0;

// The most pixels a vector page (PDF, EPS) may replay to draw a document's masks: each level of
// masks nested in a luminance mask replays what it holds three times over, so a chain of a dozen
// took minutes where a bitmap draws it in a second. This bounds the replays to a second or two; a
// luminance mask the size of a page holding masked groups as large nested two deep takes some
// 190,000,000.
inline constexpr double kSvgReplayedMaskPixels = 200'000'000.0;

// ---- Outlines (an import box in Paths mode)

// The most bytes of text (SVG or EPS) the outline readers take: they keep a few copies of it.
inline constexpr std::size_t kOutlineTextBytes = std::size_t{32} << 20;

// The most path elements an outline holds (every move, line, curve and close, copies included; a
// stroke's outline counted whole): some 100 MB of path, filled and hit-tested in a second or two.
inline constexpr std::size_t kOutlineSegments = 2'000'000;

// The SVG outline's `<use>` copies: at most this many, nested at most kOutlineUseDepth deep,
// reading at most kOutlineBytesReadAgain of the text again and drawing at most
// kOutlineCopiedSegments path elements. A copy costs a reading of its lines, so copies get a
// smaller share than the text itself: a file of a few kilobytes may stand for as many as it likes.
inline constexpr std::size_t kOutlineCopies = 20'000;
inline constexpr std::size_t kOutlineUseDepth = 32;
inline constexpr std::size_t kOutlineBytesReadAgain = std::size_t{4} << 20;
inline constexpr std::size_t kOutlineCopiedSegments = 250'000;

// The EPS outline's path elements built, copied (clips) or compared in all: an EPS program can
// draw the same path over and over at no cost in bytes.
inline constexpr std::size_t kEpsOutlineWork = 8'000'000;

// ---- PDF and EPS pages, read and written

// Ghostscript measures a PDF page before poppler draws it, within kPageCheckTime of processor time
// and kPageCheckTimePerMegabyte more for each megabyte of file (at most kPageCheckTimeMost), and
// within kPageCheckBytes of memory: the application draws a page several times, each some ten times
// what gs took, so a page past these would hold the window's thumbnails and exports for minutes.
inline constexpr std::int64_t kPageCheckMilliseconds = 400;
inline constexpr std::int64_t kPageCheckMillisecondsPerMegabyte = 500;
inline constexpr std::int64_t kPageCheckMostMilliseconds = 20'000;
inline constexpr unsigned long kPageCheckBytes = 1024ul << 20;

// An EPS becomes a PDF through Ghostscript within 2 s and 2 s a megabyte of processor time (at most
// 30 s) and kEpsConversionBytes of memory; the PDF it writes holds at most 16 MB and 16 times the
// EPS's size.
inline constexpr std::int64_t kEpsConversionMilliseconds = 2'000;
inline constexpr std::int64_t kEpsConversionMillisecondsPerMegabyte = 2'000;
inline constexpr std::int64_t kEpsConversionMostMilliseconds = 30'000;
inline constexpr unsigned long kEpsConversionBytes = 2048ul << 20;

// How many pixels the bitmaps written to one PDF page may hold together, each counted in full the
// first time it is drawn there and at a 16th each time again. Cairo compresses a PDF's bitmap once,
// at up to 150 ns a pixel, but reads it whole each time it is drawn, at about 1.3 ns a pixel: a
// picture of 36 million pixels drawn 300 times, from a file of 24 KB, took 15 s.
inline constexpr double kPdfPagePicturePixels = 32.0 * 1024.0 * 1024.0;
// The same for an EPS page, each bitmap counted every time it is drawn: Cairo writes an EPS page's
// bitmap again each time, at up to 750 ns a pixel (a photo of 6.3 million pixels takes 4.7 s on
// its own), so a page holds about 3 s of them (an A4 page at 200 pixels an inch).
inline constexpr double kEpsPagePicturePixels = 4.0 * 1024.0 * 1024.0;

// What a page cannot hold as vectors (on an EPS page, whatever is translucent) Cairo draws into a
// picture of the page at 300 pixels an inch, whole and in memory: a page of 3000 points a side with
// a translucent shape took 10 s and 1.7 GB. A page of more than this many pixels at that resolution
// gets a coarser one: an A4 or Letter page at 300 pixels an inch.
inline constexpr double kPageFallbackPixels = 9.0 * 1024.0 * 1024.0;

// ---- Documents written

// Stored SVG text takes at most this many bytes more once its entities are expanded.
inline constexpr std::size_t kSvgEntityExpansionBytes = std::size_t{1} << 20;

// The most pixels a picture symbol of an SVG export holds where the picture is drawn for it (a
// PDF, an EPS or a drawing, which have no pixels of their own, drawn at a pixel a point): every
// paper size up to a 2A0 sheet (3,370 x 4,768 points) is drawn whole, and a page the size of a wall
// costs what a large photo costs.
inline constexpr std::int64_t kDrawnSymbolPixels = 20'000'000;

// An animated GIF or SVG is held whole in memory until its last frame is in, and its frames are as
// many as the animation's length and frame rate say (up to a million): a document of a few
// kilobytes at 1,000 frames a second for a few hours, or a frame of 250,000 shapes repeated 10,000
// times, would fill the machine's memory. Past this many bytes the export stops and says why; no
// player shows a file of that size as an animation.
inline constexpr std::size_t kAnimatedFileBytes = std::size_t{512} << 20;

// ---- Generation (what the nodes of a graph make)

// The leaves (elements to draw, export and hit-test) one output may hold. A tree shares its
// members, so a few nodes that each take the same input twice double what is drawn at every step
// while holding almost nothing: an output past this is replaced by nothing, with a warning on the
// node and a line in the log. As many as the SVG reader lets one file hold (kSvgElements), so
// whatever a file brings in passes through any node.
inline constexpr long kOutputElements = static_cast<long>(kSvgElements);

// The repetitions one repeater makes in one generation, whatever its counts say (a count read from
// a connected value may be any number), and the leaves they hold together (a repetition of a group
// is as many elements as the group holds, so repeaters of repeaters would multiply their counts):
// 250,000 leaves of a plain shape take about 100 MB. Past either the repeater stops and warns; the
// first repetition is always made.
inline constexpr long long kRepetitions = 250'000;
inline constexpr long long kRepeatedElements = kRepetitions;

// The path segments all repetitions of one output hold together. Copies share their outlines, so
// a copy costs a few hundred bytes however large its outline, but every copy is drawn, exported
// and hit-tested segment by segment: an imported outline of 100,000 segments in a grid of 500 x 500
// would be 25 billion segments (hours of drawing). A preview draws about a million plain segments
// in 0.1 s and an export takes several times that, so this keeps one repeater's preview and export
// within a few seconds.
inline constexpr long long kRepeatedSegments = 4'000'000;

// The placement attempts of all repetitions of one random repeater's generation: with a spacing
// the area cannot hold, every repetition would use up its attempts; past this the remaining
// repetitions are left out at once (its warning reports the shortfall).
inline constexpr long long kPlacementAttempts = 10'000'000;

// ---- Pictures of the node editor's boxes

// The leaves (paths, pictures) a box's preview draws at the most; past it the preview shows what
// it drew. A leaf drawn through clips counts one more for each of them and each clip set up
// counts one, since nested clips, not leaves, are most of the drawing of a deep tree. A box of a repeater chain outputs as many as 250,000 leaves under as many clips, about
// a second of drawing, and every box in view draws its own: a thumbnail 100 points high gets
// about a fortieth of that.
inline constexpr long long kPreviewLeaves = 20'000;

}  // namespace pf::limits
