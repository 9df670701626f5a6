// What the manual pages say beyond the help: the longer description of
// each command, its examples, the environment and the files it uses. The
// options, their values and descriptions, and the exit statuses come from
// the parser itself (tools/cli_doc.cpp), so the pages and the help cannot
// disagree.
//
// Markup, kept to what a paragraph needs: `text` is literal (bold: a
// command, an option, a file name), TEXT is a placeholder (italic). Words
// that are options of the command are set in bold without it. Paragraphs
// are separated by an empty line.
#pragma once

#include <cstddef>

namespace qm::cli::manual {

// The commands a text is about, as a mask.
inline constexpr unsigned kTop = 1;  // quillmoor itself
inline constexpr unsigned kConvert = 2;
inline constexpr unsigned kList = 4;
inline constexpr unsigned kPack = 8;
inline constexpr unsigned kEvery = kTop | kConvert | kList | kPack;

struct Example {
  const char* what;     // a sentence
  const char* command;  // typed as it is, one line
};

struct Page {
  const char* command;  // "" for the program, else the subcommand's name
  unsigned mask;
  // The NAME line's summary; null: the command's description up to its
  // first ':' or ';', as the help gives it.
  const char* summary;
  const char* description;
  const Example* examples;
  std::size_t exampleCount;
};

// A variable the program reads, or a file it reads or writes: the name (a
// pattern for temporary names), what it does, and for which commands.
struct Item {
  const char* name;
  const char* text;
  unsigned mask;
};

inline constexpr char kProgramDescription[] =
    "`quillmoor` turns the data archives of the game Quillmoor into ordinary files: voice "
    "archives (file names beginning `Voice`, in any letter case) into the clips they hold, "
    "copied byte for byte as `.ogg` or `.wav` files, and image archives (file names "
    "beginning `Arch`) into PNG or BMP pictures decoded from the game's own formats, with every "
    "other entry written out raw. Only the start of the file name decides the kind.\n"
    "\n"
    "Every output file is named by eight lower-case hexadecimal digits: the entry's offset in "
    "the archive, or the picture's number. The work is done by one of its commands, each "
    "with a manual page of its own: `convert` writes the files, `list` describes what a "
    "conversion would write, and `pack` puts edited files back into a new archive.\n"
    "\n"
    "Standard output carries the log, one line per file; standard error carries the "
    "diagnostics, in English, each beginning with the program's name.";

inline constexpr char kConvertDescription[] =
    "`quillmoor convert` converts each ARCHIVE in turn, in one process, into files in the "
    "folder DIR. With one archive the files go into DIR itself; with several, each goes "
    "into a folder of its own, DIR/NAME/, NAME being the archive's file name without its "
    "last extension, unless --merge puts them all into DIR. The archives are converted in "
    "the order given: pictures that build on earlier ones come out as they would in one "
    "session of the window.\n"
    "\n"
    "Every file is written under a hidden temporary name beside its final one and renamed "
    "once it is complete, so a file under its final name is always whole; nothing is written "
    "through a symlink that stands under an output name. An existing file of the same name is "
    "replaced, unless --skip-existing: running the same command again with it resumes an "
    "interrupted batch.\n"
    "\n"
    "Standard output carries the log exactly as the window shows it, one line per file "
    "written, failed or skipped, and one trace line per index group of an image archive. "
    "Standard error carries the diagnostics, each naming the archive: why a job failed, a "
    "file that could not be written and why, and after each archive the count of files "
    "written, failed and skipped.\n"
    "\n"
    "The first Ctrl-C (SIGINT) or SIGTERM finishes the entry in hand and starts no further "
    "archive; a second one ends the program at once, leaving the files being written under "
    "their temporary names, never under final ones.";

inline constexpr char kListDescription[] =
    "`quillmoor list` shows, for each ARCHIVE, every entry in the order of conversion: its "
    "offset and size, how it is stored, the length of its data, its format, the width, height "
    "or count its header gives, and the files a conversion with the default options writes "
    "for it. It reads only and writes nothing.\n"
    "\n"
    "With --json it prints one JSON document instead, described in the README.";

inline constexpr char kPackDescription[] =
    "`quillmoor pack` writes a new archive, the FILE of -o, from the original archive "
    "ORIGINAL and a folder REPLACEMENTS_DIR of edited files, named as a conversion named "
    "them. The original is only read. The folder may be the whole conversion or only the "
    "edited files; a file whose pixels or bytes are those of the original changes nothing, so "
    "packing an untouched conversion gives back the original byte for byte.\n"
    "\n"
    "When the folder holds the `quillmoor-manifest.json` that `convert --manifest` wrote, "
    "`pack` refuses a folder that was converted from another archive, and takes every file "
    "the conversion wrote and nobody changed as unchanged without decoding it. Without a "
    "manifest the folder is packed with a warning that it could not be checked.\n"
    "\n"
    "The new archive is written under a temporary name beside its final one, read back with "
    "the converter's own readers and renamed only once it is complete and verified. When "
    "anything is refused, nothing is written, unless --skip-refused. The report goes to "
    "standard error, one line per file, and with --report also to a JSON file.\n"
    "\n"
    "A Ctrl-C (SIGINT) or SIGTERM stops the pack after the task in hand, with nothing "
    "renamed into place; the next pack into that folder removes the temporary files that no "
    "running pack holds.";

inline constexpr Example kProgramExamples[] = {
    {"Convert a voice archive and an image archive, each into a folder of its own under "
     "`extracted`:",
     "quillmoor convert Voice.dat Arch0.dat -o extracted"},
    {"Describe every entry of an image archive, as JSON:", "quillmoor list --json Arch0.dat"},
};

inline constexpr Example kConvertExamples[] = {
    {"Write the files of one archive into `out`, pictures with an alpha channel as PNG and "
     "the others as BMP:",
     "quillmoor convert Arch0.dat -o out --format png-alpha"},
    {"Convert every image archive of the game, each into its own folder under `extracted`, "
     "with no counter and nothing on standard output:",
     "quillmoor convert Arch*.dat -o extracted --quiet --no-progress"},
    {"Resume a batch that was interrupted, leaving the files already written as they are:",
     "quillmoor convert Arch*.dat -o extracted --skip-existing"},
    {"Extract an archive for editing, with the manifest that `pack` checks the folder "
     "against:",
     "quillmoor convert Arch0.dat -o arch0 --manifest"},
};

inline constexpr Example kListExamples[] = {
    {"Show the entries of two archives:", "quillmoor list Voice.dat Arch0.dat"},
    {"Print the file names a conversion would write, with the JSON tool jq:",
     "quillmoor list --json Arch0.dat | jq -r '.archives[].entries[].files[]'"},
};

inline constexpr Example kPackExamples[] = {
    {"Put the edited pictures of the folder `arch0` back, writing the new archive "
     "`new/Arch0.dat` and the report as JSON:",
     "quillmoor pack Arch0.dat arch0 -o new/Arch0.dat --report pack.json"},
    {"Write the archive even though some pictures were refused, keeping their entries as "
     "they were:",
     "quillmoor pack Arch0.dat arch0 -o new/Arch0.dat --skip-refused"},
};

inline constexpr Page kPages[] = {
    {"", kTop, "convert Quillmoor game archives into ordinary files", kProgramDescription,
     kProgramExamples, std::size(kProgramExamples)},
    {"convert", kConvert, nullptr, kConvertDescription, kConvertExamples,
     std::size(kConvertExamples)},
    {"list", kList, nullptr, kListDescription, kListExamples, std::size(kListExamples)},
    {"pack", kPack, nullptr, kPackDescription, kPackExamples, std::size(kPackExamples)},
};

// What the program reads from its environment. A variable that changes
// what every command prints belongs to kEvery.
inline constexpr Item kEnvironment[] = {
    {"TERM",
     "Where it is unset or `dumb`, the live counter is drawn without control sequences, as "
     "it is when standard error is not a terminal.",
     kConvert},
    {"QUILLMOOR_LANG",
     "The language of the log, the job messages and the window: `ja` or `en`, or a locale "
     "name such as `en_US.UTF-8`; the `--lang` option wins over it. Unset, the user's "
     "language decides.",
     kEvery},
    {"LANGUAGE, LC_ALL, LC_MESSAGES, LANG",
     "The user's language, read in this order as gettext reads them (`LANGUAGE` only when the "
     "locale is not C or POSIX): Japanese for `ja`, English for any other language. With none "
     "set, or the C or POSIX locale, the texts are those of the Japanese log and the English "
     "diagnostics.",
     kEvery},
};

// The files a command reads or writes besides the archives and the output
// files (the generator checks the names against the writers' own).
inline constexpr Item kFiles[] = {
    {"quillmoor-manifest.json",
     "Written by `convert --manifest` into each archive's folder: the archive, the options "
     "and the SHA-256 of every file written. `pack` checks the folder against it.",
     kConvert | kPack},
    {".quillmoor-XXXXXXXX-N-NAME.part",
     "A file still being written, hidden beside its final name in the output folder; it is "
     "renamed once complete.",
     kConvert},
    {".quillmoor-XXXXXXXX.lock",
     "Held by a run while it writes into the folder; the next run into that folder removes the "
     "temporary files of runs whose lock is no longer held.",
     kConvert},
    {".quillmoor-pack-XXXXXXXX-NAME.unfinished",
     "The new archive, or the report, until it is renamed into place; the next pack into "
     "that folder removes those of packs no longer running.",
     kPack},
    {".quillmoor-pack-XXXXXXXX-NAME.scratch",
     "Re-encoded entries of a running pack, removed when it ends.", kPack},
};

// Words set in italic wherever they appear in a command's page: the
// placeholders the texts use beyond the options' own values.
inline constexpr const char* kPlaceholders[] = {"ARCHIVE", "DIR",      "FILE",
                                                "NAME",    "ORIGINAL", "REPLACEMENTS_DIR"};

}  // namespace qm::cli::manual
