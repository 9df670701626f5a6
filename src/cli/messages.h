// Texts of the command line: diagnostics on standard error, usage errors,
// help. English, UTF-8. The log on standard output keeps the core's texts.
#pragma once

namespace qm::cli {

// Every diagnostic line begins with the program's name.
inline constexpr char kProgram[] = "quillmoor";

// Help.
inline constexpr char kHelpApp[] =
    "Quillmoor Converter: turns the game's archives into ordinary files.";
inline constexpr char kHelpConvert[] = "Convert archives into files in a folder";
inline constexpr char kHelpList[] = "List the entries of archives, without writing anything";
inline constexpr char kHelpHelpCommand[] = "Show the options and exit statuses of a command";
inline constexpr char kHelpHelp[] = "Show this help and exit";
inline constexpr char kHelpVersion[] = "Show the version, copyright and licence, and exit";
inline constexpr char kHelpArchives[] = "Voice... or Arch... archive files";
inline constexpr char kHelpOutput[] =
    "Destination folder (created when missing); with several archives each goes into "
    "DIR/NAME/, NAME being the archive's file name without its extension";
inline constexpr char kHelpFormat[] =
    "How pictures are written: png, bmp, or png-alpha (PNG only for pictures with an alpha "
    "channel, BMP for the others); default: png";
inline constexpr char kHelpLevel[] = "PNG compression level; default: 6";
inline constexpr char kHelpQuiet[] =
    "Print nothing on standard output; diagnostics still go to standard error";
inline constexpr char kHelpMerge[] =
    "Put the files of every archive into DIR itself (a later file replaces an earlier one "
    "of the same name)";
inline constexpr char kHelpPerArchive[] =
    "Put the files of every archive into DIR/NAME/, also when there is only one; not together "
    "with --merge";
inline constexpr char kHelpSkipExisting[] =
    "Leave every existing output file as it is (default: replace it)";
inline constexpr char kHelpOnly[] =
    "Write only the files whose names match PATTERN (* any run of characters, ? any one; "
    "repeat for more): the same files, with the same bytes, as the whole conversion writes";
inline constexpr char kHelpManifest[] =
    "Also write quillmoor-manifest.json into each archive's folder: the archive, the options "
    "and the SHA-256 of every file written, which `pack` checks the folder against";
inline constexpr char kHelpProgress[] =
    "Show the live counter on standard error (default: when it is a terminal)";
inline constexpr char kHelpNoProgress[] =
    "Never show the live counter; of --progress and --no-progress the last one given counts";
inline constexpr char kHelpJobs[] =
    "Threads that load and write, 1 to 1024; default: one per hardware thread; 1: strictly "
    "one thread. The output is the same either way";
inline constexpr char kHelpMaxMemory[] =
    "Largest entry or picture held in memory, and what all threads hold together, in MiB; default: "
    "512";
inline constexpr char kHelpJson[] = "Print one JSON document (schema in the README)";
inline constexpr char kHelpConvertJson[] =
    "Print one JSON object a line for each file, job and archive in place of the log "
    "(schema in the README)";
// How a user stops a run on this system, and the status each way gives
// (the platform layer maps them to its two stop requests); and the folders
// of the first example, in the system's own spelling.
#ifdef _WIN32
#define QM_HELP_STATUS_130 "  130  stopped by Ctrl-C or Ctrl-Break; a second one ends at once\n"
#define QM_HELP_STATUS_143 "  143  stopped by closing the console window\n"
#define QM_HELP_EXAMPLE_FOLDERS "extracted\\Voice\\ and extracted\\Arch0\\"
#else
#define QM_HELP_STATUS_130 "  130  interrupted by Ctrl-C (SIGINT); a second Ctrl-C ends at once\n"
#define QM_HELP_STATUS_143 "  143  ended by SIGTERM\n"
#define QM_HELP_EXAMPLE_FOLDERS "extracted/Voice/ and extracted/Arch0/"
#endif
// A standard output that cannot be written, for what writes to it.
#define QM_HELP_STATUS_74 \
  "  74   standard output could not be written (a full disk, an I/O error)\n"
#define QM_HELP_STATUS_141 \
  "  141  standard output was closed by its reader (as by '| head'); no diagnostic\n"
// Each table lists the statuses its command can give, in order.
inline constexpr char kHelpFooterProgram[] =
    "Run 'quillmoor help COMMAND' or 'quillmoor COMMAND --help' for the options and\n"
    "the exit statuses of a command.\n"
    "\n"
    "Exit status of --help, --version and a usage error:\n"
    "  0    the help or the version was written\n"
    "  64   usage error\n" QM_HELP_STATUS_74 QM_HELP_STATUS_141;
inline constexpr char kHelpFooterConvert[] =
    "Exit status:\n"
    "  0    every job succeeded and every file was written\n"
    "  1    a job failed (the others still ran)\n"
    "  2    every job ran to its end, but a file (or a manifest) could not be\n"
    "       written\n"
    "  64   usage error (nothing read or written)\n"
    "  74   standard output could not be written (a full disk, an I/O error):\n"
    "       the run stopped after the entry in hand, as on a stop request\n" QM_HELP_STATUS_130
    "  141  standard output was closed by its reader (as by '| head'): the run\n"
    "       stopped in the same way, without a diagnostic\n" QM_HELP_STATUS_143
    "\n"
    "Examples:\n"
    "  quillmoor convert Voice.dat Arch0.dat -o extracted --format png-alpha\n"
    "      writes " QM_HELP_EXAMPLE_FOLDERS
    "\n"
    "  quillmoor convert -o extracted -- -odd-name.dat\n"
    "      after -- every word is an archive, even one that begins with -\n";
inline constexpr char kHelpFooterList[] =
    "Exit status:\n"
    "  0    every archive was listed (also one that a conversion would stop in)\n"
    "  1    an archive could not be read (the others were still listed)\n"
    "  64   usage error\n" QM_HELP_STATUS_74 QM_HELP_STATUS_130 QM_HELP_STATUS_141
        QM_HELP_STATUS_143
    "\n"
    "Examples:\n"
    "  quillmoor list Arch0.dat\n"
    "  quillmoor list --json Arch0.dat\n"
    "      describes every entry and the files a conversion writes for it\n";
#undef QM_HELP_STATUS_74
#undef QM_HELP_STATUS_130
#undef QM_HELP_STATUS_141
#undef QM_HELP_STATUS_143
#undef QM_HELP_EXAMPLE_FOLDERS

// --version, after the program's name and version: the copyright line
// ("YEAR HOLDER" is the build's, from LICENSE) and the licence.
inline constexpr char kVersionCopyright[] = "Copyright (C) %s\n";
inline constexpr char kVersionLicence[] =
    "License: MIT <https://opensource.org/licenses/MIT>\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

// Usage errors (status 64): one sentence that names the mistake (the
// option, the word given, what is accepted), then the hint.
inline constexpr char kUsageSeeHelp[] = " (see 'quillmoor --help')";
inline constexpr char kUsageSeeCommandHelp[] = " (see 'quillmoor %s --help')";
inline constexpr char kUsageNoCommand[] = "no command given: use convert, list, pack or help";
inline constexpr char kUsageUnknownCommand[] =
    "unknown command \"%s\": use convert, list, pack or help";
inline constexpr char kUsageUnknownOption[] = "unknown option \"%s\"";
inline constexpr char kUsageCommandUnknownOption[] = "%s has no option \"%s\"";
inline constexpr char kUsageUnexpected[] = "unexpected argument \"%s\"";
inline constexpr char kUsagePackTooMany[] =
    "pack takes one ORIGINAL and one REPLACEMENTS_DIR; \"%s\" is one name too many";
inline constexpr char kUsageHelpTooMany[] = "help takes one command name; \"%s\" is one too many";
inline constexpr char kUsageNeedsValue[] = "%s needs a value (%s)";
inline constexpr char kUsageSwitchValue[] = "%s takes no value, not \"%s\"";
// Option, lowest, highest, the word given.
inline constexpr char kUsageWholeNumber[] = "%s must be a whole number from %s to %s, not \"%s\"";
inline constexpr char kUsageWholeMiB[] =
    "%s must be a whole number of MiB from %s to %s, not \"%s\"";
// Option, the values it takes ("png, bmp or png-alpha"), the word given.
inline constexpr char kUsageOneOf[] = "%s takes %s, not \"%s\"";
// What joins the values of that list: before the last one, before the others.
inline constexpr char kUsageListLast[] = " or ";
inline constexpr char kUsageListNext[] = ", ";
// What an option without a value name takes.
inline constexpr char kUsageAWord[] = "a word";
inline constexpr char kUsageUnreadable[] = "this command line cannot be read as options and names";
inline constexpr char kUsageNeedsArchive[] = "%s needs at least one archive";
inline constexpr char kUsageStandardInput[] =
    "archives cannot be read from standard input (they are read at fixed positions)";
inline constexpr char kUsageNoOutput[] = "convert needs -o DIR, the folder to write into";
inline constexpr char kUsageEmptyOutput[] = "--output needs the name of a folder, not \"\"";
inline constexpr char kUsagePackNeedsBoth[] =
    "pack needs the ORIGINAL archive and the REPLACEMENTS_DIR folder";
inline constexpr char kUsagePackNeedsFolder[] =
    "pack needs the REPLACEMENTS_DIR folder after the ORIGINAL archive \"%s\"";
inline constexpr char kUsagePackNoOutput[] = "pack needs -o NEW_ARCHIVE, the archive to write";
inline constexpr char kUsagePackNoFolder[] = "REPLACEMENTS_DIR \"%s\" does not exist";
inline constexpr char kUsagePackNotFolder[] = "REPLACEMENTS_DIR \"%s\" is not a folder";
inline constexpr char kUsageSameFolder[] =
    "%s and %s would both be written into %s; convert them separately or use --merge";
inline constexpr char kUsageManifestMerge[] =
    "--manifest describes the folder of one archive; it cannot be used with --merge of "
    "several archives";
inline constexpr char kUsagePerArchiveMerge[] =
    "--per-archive and --merge ask for opposite layouts; give one of them";
inline constexpr char kUsageNoFolderName[] = "%s: no folder name can be made from this path";

// Diagnostics (standard error).
// A write to standard output failed; the system's reason follows.
inline constexpr char kDiagStandardOutput[] = "cannot write to standard output";
// A job that failed: archive, then the reason.
inline constexpr char kDiagJob[] = "quillmoor: %s: %s";
// A file that could not be written: archive, file, reason.
inline constexpr char kDiagFile[] = "quillmoor: %s: %s: %s";
// The output folder that could not be made: archive, folder, reason.
inline constexpr char kDiagFolder[] = "quillmoor: %s: cannot use the output folder %s: %s";
// After each archive (not with --quiet): archive, files written, failed, skipped.
inline constexpr char kDiagSummary[] = "quillmoor: %s: %zu written, %zu failed, %zu skipped";
// The manifest that could not be written: archive, folder, reason.
inline constexpr char kDiagManifest[] = "quillmoor: %s: cannot write the manifest into %s: %s";
// An archive whose job ended without a file written, failed or skipped.
inline constexpr char kDiagNoFiles[] =
    "quillmoor: %s: warning: no files in this archive (is it one of the game's archives?)";
// A file not written under --skip-existing: archive, file, what stands there.
inline constexpr char kDiagNotAFile[] =
    "quillmoor: %s: %s: not written: %s stands under this name (--skip-existing keeps only "
    "regular files)";
inline constexpr char kStandsFolder[] = "a folder";
inline constexpr char kStandsLinkToFolder[] = "a symlink to a folder";
inline constexpr char kStandsDanglingLink[] = "a symlink that leads nowhere";
inline constexpr char kStandsLink[] = "a symlink to something other than a regular file";
inline constexpr char kStandsOther[] = "a FIFO, socket or device";
inline constexpr char kStandsSomething[] = "something other than a regular file";
// The counter: before the total is known, and the parts after the count.
inline constexpr char kCounterReading[] = "reading the index...";
inline constexpr char kCounterArchive[] = " (archive %zu/%zu)";
inline constexpr char kCounterRate[] = "%.0f entries/s";
inline constexpr char kCounterLeft[] = "%s left";
// The counter as a line, where it cannot be drawn in place.
inline constexpr char kDiagProgress[] = "quillmoor: %s";
inline constexpr char kDiagInterrupted[] = "quillmoor: interrupted; no further archive started";
inline constexpr char kDiagListInterrupted[] = "quillmoor: interrupted; the listing is incomplete";
// The listing could not be read: archive, reason.
inline constexpr char kDiagList[] = "quillmoor: %s: %s";
// A listing whose conversion would stop: archive, entry index, offset, reason.
inline constexpr char kDiagListStops[] =
    "quillmoor: %s: a conversion would stop at entry %zu (offset %08x): %s";

// English meanings of the texts the core logs, for standard error and the
// README's table. A job error with a system reason is reported by that reason.
inline constexpr char kMeaningDestination[] = "cannot use the output folder";
inline constexpr char kMeaningSource[] = "cannot open the archive";
inline constexpr char kMeaningUnsupportedFile[] =
    "not an archive this converter reads (the file name must begin with Voice or Arch)";
inline constexpr char kMeaningOutOfMemory[] = "out of memory";
inline constexpr char kMeaningArchiveRead[] = "reading the archive failed";
inline constexpr char kMeaningInternal[] = "internal error";
inline constexpr char kMeaningIndex[] = "unsupported format of the image archive index";
inline constexpr char kMeaningIndexTooLarge[] =
    "the image archive index lists more entries than --max-memory allows";
inline constexpr char kMeaningZlibInit[] = "zlib could not be initialised";
inline constexpr char kMeaningZlibInflate[] = "a compressed entry could not be inflated";
inline constexpr char kMeaningEntryTooLarge[] = "an entry is larger than --max-memory allows";
inline constexpr char kMeaningEntriesPastEnd[] =
    "entries reach further past the end of the archive than --max-memory allows";
inline constexpr char kMeaningClipPastEnd[] =
    "a voice clip reaches further past the end of the archive than --max-memory allows";
inline constexpr char kMeaningReadCF[] = "unsupported format of a CF picture";
inline constexpr char kMeaningReadCX[] = "unsupported format of a CX picture";
inline constexpr char kMeaningReadCB[] = "unsupported format of a CB frame";
inline constexpr char kMeaningReadCBSize[] = "unsupported size of a CB frame";
inline constexpr char kMeaningReadMC[] = "unsupported format of an MC container";
inline constexpr char kMeaningReadCP[] = "unsupported format of a CP image set";
inline constexpr char kMeaningCFTooLarge[] = "a CF picture is larger than --max-memory allows";
inline constexpr char kMeaningCXTooLarge[] = "a CX picture is larger than --max-memory allows";
inline constexpr char kMeaningCPTooLarge[] = "a CP picture is larger than --max-memory allows";
inline constexpr char kMeaningCBTooLarge[] = "a CB frame is larger than --max-memory allows";
inline constexpr char kMeaningNotWritten[] = "could not be written";
// Why `convert --json` calls a file skipped (--skip-existing).
inline constexpr char kMeaningSkipped[] = "a file of that name exists already";

// `pack`.
inline constexpr char kHelpPack[] =
    "Put edited pictures and clips back: write a new archive from the original and a folder "
    "of files named as a conversion names them";
inline constexpr char kHelpPackOriginal[] = "The Arch... or Voice... archive (only read)";
inline constexpr char kHelpPackReplacements[] =
    "Folder of replacement files: %08x.png or .bmp for pictures, %08x for raw entries, %08x, "
    ".ogg or .wav for voice clips; other files are reported and ignored";
inline constexpr char kHelpPackOutput[] =
    "The new archive; its name must begin like the original's (Arch or Voice)";
inline constexpr char kHelpPackAllowResize[] = "Take pictures of another width or height";
inline constexpr char kHelpPackSkipRefused[] =
    "Write the archive without the refused replacements (default: write nothing)";
inline constexpr char kHelpPackReport[] = "Also write the report as JSON to FILE";
inline constexpr char kHelpPackFormat[] =
    "The --format of the conversion the files came from, for the names the report gives; "
    "default: png";
inline constexpr char kHelpPackFooter[] =
    "Exit status:\n"
    "  0    written and verified, nothing refused\n"
    "  1    nothing written: something was refused, the pack failed, or the folder\n"
    "       does not fit the archive; also when the --report file could not be\n"
    "       written\n"
    "  2    written and verified with --skip-refused, but something was refused\n"
    "  64   usage error (nothing read or written)\n"
    "  130  stopped by Ctrl-C (SIGINT) after the task in hand; nothing written\n"
    "  143  stopped by SIGTERM in the same way\n";
// A failure of `pack`, and a usage error with the hint after it.
inline constexpr char kDiagPack[] = "quillmoor: pack: %s\n";
inline constexpr char kDiagPackUsage[] = "quillmoor: pack: %s%s\n";
inline constexpr char kDiagPackReportAfterWrite[] =
    "quillmoor: pack: %s (the new archive %s was written and verified)\n";

// --lang, a global option.
inline constexpr char kHelpLang[] =
    "the language of the log and the messages: ja or en (default: QUILLMOOR_LANG, else the "
    "user's language)";

}  // namespace qm::cli
