// Fuzz harnesses for every reader and decoder. Each one runs a single input
// through its reader against an output sink that keeps nothing on disk, and
// checks what comes out: pictures of the size their header gives, file
// names of eight hex digits and a known extension, and an end that is
// either normal or a job error.
//
// The same functions serve the libFuzzer targets, the replay programs and
// the regression test, so a saved input replays identically everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/archive_builder.h"
#include "support/memory_source.h"

namespace qm::fuzz {

// The result of one run: empty when every check held, else what failed.
using Finding = std::string;

using Harness = Finding (*)(std::span<const std::uint8_t> input);

struct HarnessInfo {
  const char* name;  // the target name, also the folder of its seeds and regressions
  Harness run;
};

// What the last run of a harness on this thread produced: pictures and
// files handed to the sink, and whether it ended with a job error. Lets a
// test see that an input was decoded rather than refused.
struct RunStats {
  std::size_t images = 0;
  std::size_t files = 0;
  bool jobError = false;
};
const RunStats& LastRun();

// Every harness, in a fixed order.
std::span<const HarnessInfo> AllHarnesses();
// Null when no harness has that name.
Harness FindHarness(std::string_view name);

// The memory ceilings the harnesses run with, for entries and pictures:
// low enough that a run stays fast and a leak or runaway buffer shows.
inline constexpr std::size_t kFuzzLimitBytes = std::size_t{4} << 20;
// The image-archive harnesses' ceiling, for entries, pictures and the
// zeros past the end of the archive that one job may make: each run may
// inflate, fill and encode that much several times over, and a pixel block
// of that many one-pixel frames is that many files for every palette.
inline constexpr std::size_t kFuzzArchLimitBytes = std::size_t{256} << 10;
// After this many files an image-archive harness requests the abort, as a
// user would, so that an archive whose palettes colour a block of many
// small frames again and again (files without end, each as the format
// says) ends at its next frame.
inline constexpr std::size_t kFuzzArchFiles = 4096;
// The most pictures of no pixels one set may write: the bound the job
// applies is the same code whatever its value, and the default would make
// every run that reaches it write tens of thousands of files.
inline constexpr std::int32_t kFuzzEmptyPictures = 64;
// The most the sink takes for one file before its writes fail.
inline constexpr std::size_t kFuzzFileBytes = std::size_t{1} << 20;

// Input layout of the image-archive harnesses (little-endian):
//   0  1  placement, modulo 3: 0 = the index part at the first index
//         position and the entry part twice, at position 0 and again
//         ending where the index begins (entries that run into the index);
//         1 = the index part at the first index position; 2 = a refused
//         group count at the first position and the index part at the
//         second
//   1  1  bit 0: the abort request is set before the job starts; bit 1
//         (arch_threads): existing files are skipped, not replaced
//   2  1  arch_threads: 2 + (this % 3) threads
//   3  1  not interpreted
//   4  4  length k of the entry part (clamped to what is there)
//   8  k  the entry part, placed at position 0
//   8+k   the index part
inline constexpr std::size_t kArchHeaderBytes = 8;

// The archive an image-archive harness input describes, in memory or as
// the pieces of a file; false for an input shorter than its header.
bool ArchSourceOf(std::span<const std::uint8_t> input, MemorySource& source);
bool ArchArchiveOf(std::span<const std::uint8_t> input, SparseBytes& archive);

// Input layout of the pixel-block harness: a u16 length k, then k bytes of
// pixel block, then the palette (the rest).
inline constexpr std::size_t kIndexedHeaderBytes = 2;

// Input layout of the pack harness: byte 0 bit 0 --allow-resize, bit 1
// --skip-refused; then up to 8 edits of 6 bytes to the files of a small
// archive's conversion: the file (modulo their number, by name), the op, x,
// y and two values. Pictures: op % 8 == 7 cuts the PNG in half; otherwise
// op % 4 is 0 one byte of one pixel, 1 a new size, else a row of one
// colour. Raw entries: op % 4 is 0 one byte, 1 bytes appended, 2 the first
// byte, 3 cut short.
Finding PackHarness(std::span<const std::uint8_t> input);
// The image-archive input converted through ConvertThread twice, on one
// thread and on several (the output stage's pool and the entry prefetcher),
// into an output kept in memory: the committed files, their bytes, every
// log line, the result and the counts must be the same.
Finding ArchThreadsHarness(std::span<const std::uint8_t> input);

// Input layout of the writer harness: byte 0 bit 0 BMP (else PNG), bits 1-4
// the PNG level (modulo 10), bit 5 written to a file in memory that fails
// after as many bytes as bytes 5-6 give (the writer must report failure);
// bytes 1-2 the width, 3-4 the height (the height is cut so that the
// picture has at most kWriterMaxPixels pixels); the rest the pixel bytes,
// repeated to fill the picture.
inline constexpr std::size_t kWriterHeaderBytes = 7;
inline constexpr std::size_t kWriterMaxPixels = std::size_t{1} << 14;
Finding WriterHarness(std::span<const std::uint8_t> input);

// Input layout of the pack layout harness (little-endian): a hostile
// original and hostile replacement files.
//   0  1  bit 0 --allow-resize, bit 1 --skip-refused, bit 2 two threads
//   1  1  the number of replacement files, modulo kLayoutMaxFiles + 1
//   2  2  length a of the archive part (clamped to what is there)
//   4  a  the original archive, in the image-archive harnesses' layout
//   4+a   the replacement files, each: the file of the original's
//         conversion it replaces (modulo their number, by name); how it is
//         made; a u16 length k and k bytes. How, for a picture: % 4 == 0
//         the k bytes are the file; otherwise the original picture with
//         the bytes as edits (pairs of a u16 byte position and a value,
//         modulo the picture's bytes), saved as a PNG (how / 4 % 15 == 0)
//         or as BMP kind how / 4 % 15 - 1, and with % 4 == 3 cut to k
//         bytes; bit 7 names it .bmp instead of .png. For a raw entry:
//         % 4 == 0 the k bytes, otherwise the original's bytes with the
//         k bytes appended.
// Pack must end; what it reports as written must convert to every
// replacement's pixels (as the reader reads the file) or bytes under the
// name the report gives, and to every other file of the original as it was.
inline constexpr std::size_t kLayoutHeaderBytes = 4;
inline constexpr std::size_t kLayoutMaxFiles = 8;
// Originals whose conversion gives more files than this are not packed.
inline constexpr std::size_t kLayoutMaxOutputs = 256;
Finding PackLayoutHarness(std::span<const std::uint8_t> input);

// Input of the picture file harness: the bytes of a PNG or BMP file.
Finding PictureFileHarness(std::span<const std::uint8_t> input);

// The image-archive input converted whole, then every entry previewed
// without and with the kept decoder states: each preview must be the
// pictures the conversion wrote for that entry, and the entry it stopped at
// must give its message.
Finding BrowseHarness(std::span<const std::uint8_t> input);

// What PackHarness reports as its last run.
void RecordRun(const RunStats& stats);

// A fresh empty folder of the process's own, removed when the process
// ends: in the system's temporary folder, or in /dev/shm with `inMemory`
// where there is one. Empty when none could be made.
const std::filesystem::path& ScratchFolder(const char* prefix, bool inMemory = false);

// Runs `input` through the harness and aborts the process with the finding
// printed when a check fails: the libFuzzer and replay entry point.
int RunOrAbort(Harness harness, const std::uint8_t* data, std::size_t size);

}  // namespace qm::fuzz
