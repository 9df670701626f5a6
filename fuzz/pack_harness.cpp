// The pack harnesses. In both, the new archive's conversion must give
// exactly what the report says: replaced files as edited, every other file
// as before (under its new name when its entry moved), and nothing written
// when something was refused. The first edits the pictures and raw entries
// of one well-formed archive's conversion; the second takes the original's
// layout and the replacement files' bytes from its input.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/convert_job.h"
#include "base/output_sink.h"
#include "codec/cb_mc_encoder.h"
#include "codec/cf_cx_encoder.h"
#include "codec/cp_indexed_writer.h"
#include "codec/decoder_state.h"
#include "harness.h"
#include "image/image32.h"
#include "image/image_writers.h"
#include "pack/pack.h"
#include "pack/picture_file.h"
#include "run/convert_thread.h"
#include "support/archive_builder.h"
#include "support/picture_builder.h"

namespace qm::fuzz {
// Named, so that these helpers do not meet the other harnesses' when the
// harness sources are built into one test program.
namespace pack_harness {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kEditBytes = 6;
constexpr std::size_t kMaxEdits = 8;
constexpr int kMaxSide = 64;

enum class Kind { CF, CX, CP, CB, Block, Raw };

Image32 Gradient(int w, int h, int seed, bool alpha) {
  Image32 img(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = img.row(y) + 4 * x;
      const bool flat = (x / 3 + y / 2) % 3 == 0;
      p[0] = flat ? 40 : static_cast<std::uint8_t>(x * 9 + seed);
      p[1] = flat ? 50 : static_cast<std::uint8_t>(y * 11);
      p[2] = static_cast<std::uint8_t>(seed * 30);
      p[3] = alpha ? static_cast<std::uint8_t>(x * 20 + y) : 255;
    }
  }
  return img;
}

Bytes Text(const std::string& s) { return {s.begin(), s.end()}; }

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes b(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  b.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  return b;
}

// An empty folder at `dir`: what it holds is removed, the folder stays.
void EmptyFolder(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    fs::create_directories(dir);
    return;
  }
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_directory(ec)) {
      fs::remove_all(e.path());
    } else {
      fs::remove(e.path());
    }
  }
}

void WriteAll(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Converts `archive` on one thread from a fresh decoder state, into the
// emptied folder `dir` or, with `output`, into that output (`dir` is then
// only the folder the conversion must be able to enter). With `limits`,
// under those limits, and the abort requested once `output` holds more
// than kLayoutMaxOutputs files. Returns the job's result.
class CaptureOutput;
std::uint32_t ConvertInto(const fs::path& archive, const fs::path& dir, CaptureOutput* output,
                          const Limits* limits = nullptr);

std::map<std::string, Bytes> Convert(const fs::path& archive, const fs::path& dir) {
  ConvertInto(archive, dir, nullptr);
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::directory_iterator(dir))
    files[e.path().filename().string()] = ReadAll(e.path());
  return files;
}

// One output file of a conversion as the converter hands it over: a raw
// dump's bytes, or a picture's pixels with what its encoder is given. The
// picture writers are pure functions of these, so two outputs are the same
// file exactly when they are equal, without encoding either.
struct Output {
  bool picture = false;
  ImageFileKind kind = ImageFileKind::Png;
  int pngLevel = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  Bytes bytes;  // the dump, or the pixels (blue, green, red, alpha) top row first
  bool operator==(const Output&) const = default;
};

// An output file whose bytes go to a buffer.
class BytesFile final : public OutputFile {
 public:
  explicit BytesFile(Bytes& bytes) : bytes_(bytes) {}
  bool Write(std::span<const std::uint8_t> b) override {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return true;
  }
  bool Close() override { return true; }

 private:
  Bytes& bytes_;
};

// An output that keeps every file of a conversion in memory, by name; a
// later file under a name replaces the earlier, as on disk.
class CaptureOutput final : public OutputSink {
 public:
  std::map<std::string, Output> files;
  std::atomic<bool>* abort = nullptr;  // set once more than kLayoutMaxOutputs files came

  bool SaveImage(const Image32& image, const std::string& name, ImageFileKind kind,
                 int pngLevel) override {
    Counted();
    Output& out = files[name];
    out = Output{true, kind, pngLevel, image.width(), image.height(), {}};
    if (image.valid()) out.bytes.assign(image.pixels(), image.pixels() + image.byteSize());
    return true;
  }
  std::unique_ptr<OutputFile> CreateFile(const std::string& name) override {
    Counted();
    Output& out = files[name];
    out = Output{};
    return std::make_unique<BytesFile>(out.bytes);
  }

 private:
  void Counted() {
    if (abort && ++count_ > kLayoutMaxOutputs) abort->store(true);
  }
  std::size_t count_ = 0;
};

std::uint32_t ConvertInto(const fs::path& archive, const fs::path& dir, CaptureOutput* output,
                          const Limits* limits) {
  EmptyFolder(dir);
  DecoderState state;
  ConvertJob job;
  if (limits) {
    job.limits = *limits;
    if (output) output->abort = &job.abort;
  }
  job.srcPath = archive.string();
  job.dstDir = dir.string();
  job.pngLevel = 1;
  job.decoderState = &state;
  if (output) job.output = output;
  job.trace = nullptr;
  job.jobs = 1;
  return ConvertThread(job);
}

// The archive's conversion into memory.
std::map<std::string, Output> Capture(const fs::path& archive, const fs::path& dir) {
  CaptureOutput sink;
  ConvertInto(archive, dir, &sink);
  return std::move(sink.files);
}

// The original archive, written and converted once per process.
struct Original {
  fs::path root;
  fs::path archive;
  std::map<std::string, Bytes> files;       // its conversion on disk
  std::map<std::string, Output> outputs;    // the same conversion in memory
  std::map<std::string, Image32> pictures;  // the picture files, decoded
  std::string setupFailure;
  std::map<std::string, Kind> kinds;
  std::vector<std::string> names;  // sorted
};

std::string Name(std::uint32_t n, const char* ext) {
  char b[32];
  std::snprintf(b, sizeof b, "%08x%s", n, ext);
  return b;
}

const Original& TheOriginal() {
  static const Original original = [] {
    Original o;
    o.root = ScratchFolder("qm-fuzz-pack-", true);
    o.archive = o.root / "Arch_fuzz.dat";
    std::vector<CbRgb> cbPalette;
    for (int i = 0; i < 16; ++i)
      cbPalette.push_back({std::uint8_t(i * 16), 80, std::uint8_t(255 - i * 9)});
    Bytes indices(10 * 6);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 16);
    std::vector<Bytes> blockFrames = {Bytes(6 * 5, 3)};
    blockFrames[0][3] = 9;
    std::vector<std::array<std::uint8_t, 3>> bgr;
    for (int i = 0; i < 256; ++i) bgr.push_back({std::uint8_t(i), std::uint8_t(255 - i), 7});
    std::vector<Image32> set;
    set.push_back(Gradient(5, 4, 3, true));
    set.push_back(Gradient(5, 4, 4, true));
    ImageArchiveBuilder b;
    b.AddGroup({ImageEntrySpec::Stored(EncodeCF(Gradient(12, 8, 1, false))),
                ImageEntrySpec::Compressed(EncodeCX(Gradient(9, 7, 2, true))),
                ImageEntrySpec::Stored(MakeCP(5, 4, set)),
                ImageEntrySpec::Stored(Text("RAWD raw entry bytes")),
                ImageEntrySpec::Compressed(EncodeMC({EncodeCB(10, 6, cbPalette, indices)})),
                ImageEntrySpec::Stored(MakePixelBlock(6, 5, blockFrames)),
                ImageEntrySpec::Stored(MakePalette(bgr))});
    const auto entries = b.Entries();
    b.AddGroupAt(entries.back().offset + entries.back().size + 4 + 16,
                 {ImageEntrySpec::Compressed(EncodeCF(Gradient(7, 7, 5, false)))});
    b.Build().WriteTo(o.archive.string());
    const Kind kinds[] = {Kind::CF, Kind::CX, Kind::CP, Kind::Raw, Kind::CB, Kind::Block};
    for (std::size_t j = 0; j < 6; ++j) {
      const std::uint32_t at = entries[j].offset;
      o.kinds[Name(at, kinds[j] == Kind::Raw ? "" : ".png")] = kinds[j];
    }
    o.kinds[Name(entries[2].offset + 1, ".png")] = Kind::CP;
    o.kinds[Name(entries.back().offset + entries.back().size + 4 + 16, ".png")] = Kind::CF;
    o.files = Convert(o.archive, o.root / "orig");
    for (const auto& [name, bytes] : o.files) {
      o.names.push_back(name);
      if (name.size() != 8)
        o.pictures.emplace(name, ReadPictureFile((o.root / "orig" / name).string(), 1 << 20).image);
    }
    // The new archives are converted into memory only. That the two
    // conversions agree on every file of the original is checked here.
    o.outputs = Capture(o.archive, o.root / "capture");
    if (o.outputs.size() != o.files.size()) o.setupFailure = "the capture gives other files";
    for (const auto& [name, bytes] : o.files) {
      const auto it = o.outputs.find(name);
      if (it == o.outputs.end()) {
        o.setupFailure = "the capture misses " + name;
        break;
      }
      const Output& out = it->second;
      const bool same =
          o.pictures.count(name)
              ? out.picture && o.pictures.at(name).valid() &&
                    out.width == o.pictures.at(name).width() &&
                    out.height == o.pictures.at(name).height() &&
                    std::equal(out.bytes.begin(), out.bytes.end(), o.pictures.at(name).pixels(),
                               o.pictures.at(name).pixels() + o.pictures.at(name).byteSize())
              : !out.picture && out.bytes == bytes;
      if (!same) {
        o.setupFailure = "the capture of " + name + " is not its file";
        break;
      }
    }
    // The scratch folder goes when the process ends.
    static const struct Cleanup {
      fs::path root;
      ~Cleanup() {
        std::error_code ec;
        fs::remove_all(root, ec);
      }
    } cleanup{o.root};
    return o;
  }();
  return original;
}

void Edit(Image32& img, const std::uint8_t* e) {
  switch (e[1] % 4) {
    case 0: {  // one byte of one pixel
      if (img.width() == 0 || img.height() == 0) return;
      std::uint8_t* p = img.row(e[3] % img.height()) + 4 * (e[2] % img.width());
      p[e[4] % 4] = e[5];
      return;
    }
    case 1: {  // a new size, keeping the pixels both sizes have
      const int w = std::clamp(img.width() + e[4] % 5 - 2, 1, kMaxSide);
      const int h = std::clamp(img.height() + e[5] % 5 - 2, 1, kMaxSide);
      Image32 out(w, h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          std::uint8_t* p = out.row(y) + 4 * x;
          if (x < img.width() && y < img.height()) {
            std::copy_n(img.row(y) + 4 * x, 4, p);
          } else {
            std::fill_n(p, 3, std::uint8_t(x ^ y));
            p[3] = 255;
          }
        }
      }
      img = std::move(out);
      return;
    }
    default: {  // a row of one colour
      if (img.height() == 0) return;
      std::uint8_t* row = img.row(e[3] % img.height());
      for (int x = 0; x < img.width(); ++x) std::fill_n(row + 4 * x, 3, e[5]);
      return;
    }
  }
}

Finding Run(std::span<const std::uint8_t> input) {
  RecordRun({});
  const Original& o = TheOriginal();
  if (o.files.empty()) return "the original did not convert";
  if (!o.setupFailure.empty()) return o.setupFailure;
  const bool allowResize = !input.empty() && (input[0] & 1);
  const bool skipRefused = !input.empty() && (input[0] & 2);

  // The edited files, by name: pictures (decoded) and raw bytes.
  std::map<std::string, Image32> pictures;
  std::map<std::string, Bytes> raws;
  std::map<std::string, bool> corrupt;
  for (std::size_t at = 1, n = 0; at + kEditBytes <= input.size() && n < kMaxEdits;
       at += kEditBytes, ++n) {
    const std::uint8_t* e = input.data() + at;
    const std::string& name = o.names[e[0] % o.names.size()];
    if (name.size() == 8) {
      Bytes& b = raws.emplace(name, o.files.at(name)).first->second;
      switch (e[1] % 4) {
        case 0:
          if (!b.empty()) b[e[2] % b.size()] = e[5];
          break;
        case 1:
          b.insert(b.end(), e[4] % 32, e[5]);
          break;
        case 2:
          if (!b.empty()) b[0] = e[5];
          break;
        default:
          b.resize(std::min<std::size_t>(b.size(), e[4] % 40));
      }
      continue;
    }
    auto it = pictures.find(name);
    if (it == pictures.end()) {
      it = pictures.emplace(name, o.pictures.at(name).Clone()).first;
    }
    if (e[1] % 8 == 7) {
      corrupt[name] = true;
    } else {
      Edit(it->second, e);
    }
  }

  const fs::path dir = o.root / "edit";
  const fs::path outDir = o.root / "new";
  EmptyFolder(dir);
  EmptyFolder(outDir);
  // The edited pictures as the converter's PNG writer makes them, a corrupt
  // one cut in half; each file written once.
  for (const auto& [name, img] : pictures) {
    Bytes b;
    BytesFile file(b);
    if (!WritePng(img, file, 1)) return "cannot write the edited " + name;
    if (corrupt.count(name)) b.resize(b.size() / 2);
    WriteAll(dir / name, b);
  }
  for (const auto& [name, b] : raws) WriteAll(dir / name, b);

  PackOptions options;
  options.original = o.archive.string();
  options.replacements = dir.string();
  options.output = (outDir / "Arch_new.dat").string();
  options.allowResize = allowResize;
  options.skipRefused = skipRefused;
  options.jobs = 1;
  const PackReport report = Pack(options);
  // A folder of no files is a mistaken one: refused, nothing written.
  if (pictures.empty() && raws.empty()) {
    RecordRun({});
    if (report.status == PackStatus::Failed && !report.written) return {};
    return "an empty folder was not refused";
  }
  RecordRun({0, 0, report.status == PackStatus::Failed});
  if (report.status == PackStatus::Failed || report.status == PackStatus::Usage) {
    return "pack failed: " + report.error;
  }

  std::map<std::string, FileStatus> outcome;
  std::map<std::string, std::string> renamed;
  for (const EntryReport& e : report.entries) {
    for (const ReplacementOutcome& f : e.files) outcome[f.file] = f.status;
    for (const auto& [from, to] : e.renamed) renamed[from] = to;
  }
  for (const auto& [name, img] : pictures) {
    if (!outcome.count(name)) return "no outcome for " + name;
    const Kind kind = o.kinds.at(name);
    const FileStatus s = outcome.at(name);
    if (s == FileStatus::Replaced) {
      if (kind == Kind::CB || kind == Kind::Block)
        return "a state-bound picture was replaced: " + name;
      if (corrupt.count(name)) return "a corrupt file was taken: " + name;
    }
  }
  for (const auto& [name, b] : raws) {
    if (!outcome.count(name)) return "no outcome for " + name;
  }

  const bool exists = fs::exists(outDir / "Arch_new.dat");
  const auto leftovers = std::distance(fs::directory_iterator(outDir), fs::directory_iterator());
  if (report.written != exists || leftovers != (exists ? 1 : 0))
    return "files left do not match the report";
  if (!report.written) {
    if (report.status != PackStatus::Refused || skipRefused)
      return "nothing written without a refusal";
    return {};
  }

  const auto after = Capture(outDir / "Arch_new.dat", o.root / "after");
  if (after.size() != o.files.size()) {
    std::string lines;
    for (const std::string& line : ReportLines(report)) lines += "\n  " + line;
    return "the new archive gives " + std::to_string(after.size()) + " files instead of " +
           std::to_string(o.files.size()) + lines;
  }
  std::size_t checked = 0;
  for (const auto& [name, before] : o.outputs) {
    const std::string now = renamed.count(name) ? renamed.at(name) : name;
    if (!after.count(now)) return "missing " + now + " (was " + name + ")";
    const Output& got = after.at(now);
    const bool replaced = outcome.count(name) && outcome.at(name) == FileStatus::Replaced;
    if (!replaced) {
      if (got != before) return name + " changed without being replaced";
    } else if (raws.count(name)) {
      if (got.picture || got.bytes != raws.at(name))
        return name + " is not the replacement's bytes";
    } else {
      const Image32& want = pictures.at(name);
      if (!got.picture || got.kind != before.kind || got.pngLevel != before.pngLevel ||
          got.width != want.width() || got.height != want.height() ||
          !std::equal(got.bytes.begin(), got.bytes.end(), want.pixels(),
                      want.pixels() + want.byteSize())) {
        return name + " does not decode to the replacement";
      }
      if (!allowResize) {
        const Image32& old = o.pictures.at(name);
        if (old.width() != got.width || old.height() != got.height)
          return name + " resized without the flag";
      }
    }
    ++checked;
  }
  RecordRun({checked, 0, false});
  return {};
}

// ---- hostile originals and hostile replacement files ----

// The limits the layout harness converts and packs with: those of the
// image-archive harnesses, so that a run stays small whatever it claims.
Limits LayoutLimits() {
  Limits limits;
  limits.maxEntryBytes = kFuzzArchLimitBytes;
  limits.maxPictureBytes = kFuzzArchLimitBytes;
  limits.maxHeldBytes = kFuzzArchLimitBytes * 4;
  limits.maxEmptyPictures = kFuzzEmptyPictures;
  return limits;
}

struct Conversion {
  std::uint32_t result = JOB_FAILED;
  std::map<std::string, Output> files;
  bool capped = false;  // stopped after kLayoutMaxOutputs files
};

Conversion CaptureUnder(const fs::path& archive, const fs::path& dir, const Limits& limits) {
  CaptureOutput sink;
  Conversion c;
  c.result = ConvertInto(archive, dir, &sink, &limits);
  c.capped = c.result == JOB_ABORTED;
  c.files = std::move(sink.files);
  return c;
}

Image32 PictureOf(const Output& out) {
  Image32 image(out.width, out.height);
  if (image.valid() && out.bytes.size() == image.byteSize()) {
    std::copy(out.bytes.begin(), out.bytes.end(), image.pixels());
  }
  return image;
}

// The bytes of one replacement file, made from the original's output as
// `how` says (see harness.h), or empty for a picture that cannot be made.
Bytes MakeReplacement(const Output& original, std::uint8_t how, std::span<const std::uint8_t> b) {
  if (how % 4 == 0) return Bytes(b.begin(), b.end());
  if (!original.picture) {
    Bytes out = original.bytes;
    out.insert(out.end(), b.begin(), b.end());
    return out;
  }
  Image32 image = PictureOf(original);
  if (!image.valid()) return {};
  for (std::size_t i = 0; i + 3 <= b.size() && image.byteSize() > 0; i += 3) {
    const std::size_t at = (std::size_t{b[i]} | std::size_t{b[i + 1]} << 8) % image.byteSize();
    image.pixels()[at] = b[i + 2];
  }
  Bytes out;
  const int kind = how / 4 % (kBmpKinds + 1);
  if (kind == 0) {
    BytesFile file(out);
    if (!WritePng(image, file, 1)) return {};
  } else {
    out = BmpOf(image, static_cast<BmpKind>(kind - 1));
  }
  if (how % 4 == 3) out.resize(std::min(out.size(), b.size()));
  return out;
}

Finding RunLayout(std::span<const std::uint8_t> input) {
  RecordRun({});
  if (input.size() < kLayoutHeaderBytes) return {};
  const std::uint8_t flags = input[0];
  const std::size_t count = input[1] % (kLayoutMaxFiles + 1);
  std::span<const std::uint8_t> rest = input.subspan(kLayoutHeaderBytes);
  const std::size_t archiveBytes = std::min<std::size_t>(input[2] | input[3] << 8, rest.size());
  SparseBytes archive;
  if (!ArchArchiveOf(rest.first(archiveBytes), archive)) return {};
  rest = rest.subspan(archiveBytes);

  const fs::path& root = ScratchFolder("qm-fuzz-layout-", true);
  if (root.empty()) return "no scratch folder";
  const fs::path original = root / "Arch_orig.dat";
  if (!archive.WriteTo(original.string())) return "cannot write the original";
  const Limits limits = LayoutLimits();
  const Conversion before = CaptureUnder(original, root / "capture", limits);
  if (before.capped || before.files.empty()) return {};
  std::vector<std::string> names;
  for (const auto& [name, out] : before.files) names.push_back(name);

  const fs::path dir = root / "edit";
  const fs::path outDir = root / "new";
  EmptyFolder(dir);
  EmptyFolder(outDir);
  std::map<std::string, const Output*> made;  // file name -> the original output it replaces
  for (std::size_t n = 0; n < count && rest.size() >= 4; ++n) {
    const std::string& name = names[rest[0] % names.size()];
    const std::uint8_t how = rest[1];
    const std::size_t k = std::min<std::size_t>(rest[2] | rest[3] << 8, rest.size() - 4);
    const Output& from = before.files.at(name);
    const Bytes bytes = MakeReplacement(from, how, rest.subspan(4, k));
    rest = rest.subspan(4 + k);
    std::string file = name;
    if (from.picture && (how & 0x80)) file = name.substr(0, 8) + ".bmp";
    WriteAll(dir / file, bytes);
    made[file] = &from;
  }

  PackOptions options;
  options.original = original.string();
  options.replacements = dir.string();
  options.output = (outDir / "Arch_new.dat").string();
  options.allowResize = flags & 1;
  options.skipRefused = flags & 2;
  options.jobs = flags & 4 ? 2 : 1;
  options.limits = limits;
  const PackReport report = Pack(options);
  RecordRun({0, 0, report.status == PackStatus::Failed});

  std::map<std::string, FileStatus> outcome;
  std::map<std::string, std::string> renamed;
  for (const EntryReport& e : report.entries) {
    for (const ReplacementOutcome& f : e.files) outcome[f.file] = f.status;
    for (const auto& [from, to] : e.renamed) renamed[from] = to;
  }
  std::set<std::string> ignored;
  for (const NamedFile& f : report.ignored) ignored.insert(f.name);
  const bool exists = fs::exists(outDir / "Arch_new.dat");
  const auto leftovers = std::distance(fs::directory_iterator(outDir), fs::directory_iterator());
  if (report.written != exists || leftovers != (exists ? 1 : 0)) {
    return "files left do not match the report";
  }
  // A pack that fails (its own verification included) has written nothing,
  // which the check above holds it to; it is honest, if not useful.
  if (report.status == PackStatus::Done && !report.written) return "done, but nothing written";

  // What each replacement is, as the reader reads it: the truth the new
  // archive's conversion is held to.
  std::map<std::string, Image32> pictures;
  std::map<std::string, Bytes> raws;
  for (const auto& [file, from] : made) {
    const bool reported = report.status == PackStatus::Done || report.status == PackStatus::Refused;
    if (reported && !outcome.count(file) && !ignored.count(file)) {
      return "no outcome for " + file;
    }
    if (!outcome.count(file) || outcome.at(file) != FileStatus::Replaced) continue;
    if (!from->picture) {
      raws[file.substr(0, 8)] = ReadAll(dir / file);
      continue;
    }
    ReplacementPicture read = ReadPictureFile((dir / file).string(), limits.maxPictureBytes);
    if (!read.image.valid()) return "an unreadable file was taken: " + file + ": " + read.error;
    pictures[file.substr(0, 8)] = std::move(read.image);
  }
  if (!report.written) return {};

  const Conversion after = CaptureUnder(outDir / "Arch_new.dat", root / "after", limits);
  auto lines = [&] {
    std::string text;
    for (const std::string& line : ReportLines(report)) text += "\n  " + line;
    return text;
  };
  if (after.files.size() != before.files.size()) {
    return "the new archive gives " + std::to_string(after.files.size()) + " files instead of " +
           std::to_string(before.files.size()) + lines();
  }
  std::size_t checked = 0;
  for (const auto& [name, was] : before.files) {
    const std::string now = renamed.count(name) ? renamed.at(name) : name;
    const auto it = after.files.find(now);
    if (it == after.files.end()) return "missing " + now + " (was " + name + ")" + lines();
    const Output& got = it->second;
    const std::string number = name.substr(0, 8);
    if (pictures.count(number) && was.picture) {
      const Image32& want = pictures.at(number);
      if (!got.picture || got.width != want.width() || got.height != want.height() ||
          !std::equal(got.bytes.begin(), got.bytes.end(), want.pixels(),
                      want.pixels() + want.byteSize())) {
        return now + " does not decode to the replacement" + lines();
      }
    } else if (raws.count(number) && !was.picture) {
      if (got.picture || got.bytes != raws.at(number)) {
        return now + " is not the replacement's bytes" + lines();
      }
    } else if (got != was) {
      return name + " changed without being replaced" + lines();
    }
    ++checked;
  }
  if (after.result != before.result) return "the new archive converts to another result" + lines();
  RecordRun({checked, 0, false});
  return {};
}

}  // namespace pack_harness

Finding PackHarness(std::span<const std::uint8_t> input) { return pack_harness::Run(input); }
Finding PackLayoutHarness(std::span<const std::uint8_t> input) {
  return pack_harness::RunLayout(input);
}

}  // namespace qm::fuzz
