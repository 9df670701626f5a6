// Texts of `pack`: why a replacement is refused or ignored, why a pack
// failed, and the lines of its report. UTF-8.
#pragma once

#include <cstddef>

namespace qm {

// The one of two texts that agrees with the count `n`, as a catalogue's
// plural form would choose it for English: `one` for 1, `many` otherwise.
// Each text is whole (its own format), never a word with "s" appended.
inline const char* Plural(std::size_t n, const char* one, const char* many) {
  return n == 1 ? one : many;
}

// A replacement file that is refused; %s parts are filled in where noted.
inline constexpr char kRefuseUnreadable[] = "cannot be read as a picture: %s";
inline constexpr char kRefuseResize[] =
    "is %lldx%lld but the original picture is %lldx%lld (pass --allow-resize to change the size)";
inline constexpr char kRefuseCfAlphaOne[] =
    "has 1 pixel that is not fully opaque (at x %d, y %d from the top left); a CF picture has "
    "no alpha";
inline constexpr char kRefuseCfAlpha[] =
    "has %zu pixels that are not fully opaque (the first at x %d, y %d from the top left); a CF "
    "picture has no alpha";
inline constexpr char kRefuseTooLargeForFormat[] = "is %lldx%lld; a %s picture is at most %dx%d";
inline constexpr char kRefuseEmptyPicture[] =
    "is %lldx%lld; a picture of no pixels cannot be written back or converted";
inline constexpr char kRefusePictureLimit[] =
    "is %lldx%lld, above the limit of %llu MiB for one picture (--max-memory raises it)";
inline constexpr char kRefuseCbFrame[] =
    "differs from the original, but it is a CB frame of an MC container: frames are painted "
    "over the canvas that earlier frames leave, so they cannot be re-encoded one by one";
inline constexpr char kRefusePixelBlock[] =
    "differs from the original, but it is a pixel block coloured by a palette: its colours "
    "come from another entry, so it cannot be re-encoded on its own";
inline constexpr char kRefuseCpSize[] =
    "changes the size of a CP set, whose pictures share one size: replace all %d pictures at "
    "the same new size";
inline constexpr char kRefuseRawKind[] =
    "would be read as a %s entry, not as raw data, so converting the new archive would not "
    "give it back";
inline constexpr char kRefuseEmptyRaw[] =
    "is empty: an entry of no bytes gives no file, so converting the new archive would not "
    "give it back";
inline constexpr char kRefuseDuplicate[] = "is one of two files for the same picture (%s)";
inline constexpr char kRefuseIrregularGroup[] =
    "lies in a group whose end values do not follow one another; that group cannot be rewritten";
inline constexpr char kRefuseEntryUnreadable[] = "names an entry that cannot be read: %s";
inline constexpr char kRefuseTooLarge[] =
    "makes the entry larger than an archive can hold (2 GiB for one entry)";
inline constexpr char kRefuseFileUnreadable[] = "cannot be read: %s";

// Files of the replacement folder that are not used.
inline constexpr char kIgnoreName[] = "not a name that a conversion gives";
inline constexpr char kIgnoreNoEntry[] = "no entry of the archive gives this name";
inline constexpr char kIgnoreNearMiss[] = "not a name that a conversion gives: %s";
// Hints for names that miss a conversion's names narrowly.
inline constexpr char kHintLowerCase[] = "names are lower-case, as %s";
inline constexpr char kHintOnlyDigits[] =
    "a name is the eight hex digits and the extension alone, as %s";
inline constexpr char kHintPictureFormat[] =
    "a replacement picture is a PNG or BMP file (not %s), named as %s";
inline constexpr char kHintClipName[] =
    "a name from a voice archive's conversion, and this is an image archive";
inline constexpr char kHintPictureName[] =
    "a name from an image archive's conversion, and this is a voice archive";
inline constexpr std::size_t kHintsShown = 5;
inline constexpr char kHintsMore[] = "; and %zu more";
inline constexpr char kIgnoreNotFile[] = "not a regular file";

// Failures that stop the pack.
inline constexpr char kFailOpenOriginal[] = "cannot open the original archive: %s";
inline constexpr char kWhyNotRegular[] = "not a regular file";
inline constexpr char kWhyOver4GiB[] = "larger than 4 GiB";
inline constexpr char kWhyLargerThanEntry[] = "larger than an entry may be (%llu MiB)";
inline constexpr char kFailKind[] =
    "the original's name must begin with \"Arch\" or \"Voice\" (in any letter case)";
inline constexpr char kFailOutputKind[] =
    "the new archive's name must begin with \"%s\" like the original's, so that the converter "
    "reads it as the same kind";
inline constexpr char kFailSameFile[] = "the new archive must not be the original";
inline constexpr char kFailReplacementsDir[] = "cannot read the replacements folder: %s";
inline constexpr char kFailEmptyFolder[] =
    "the replacements folder is empty, so nothing would change; nothing written";
inline constexpr char kFailNoMatch[] =
    "no file of the replacements folder is named as this archive's conversion names its files "
    "(%zu ignored), so nothing would change; nothing written%s";
inline constexpr char kFailCreate[] = "cannot create the new archive next to %s: %s";
inline constexpr char kFailCreateScratch[] = "cannot create a scratch file next to %s: %s";
inline constexpr char kFailWrite[] = "writing the new archive failed: %s";
inline constexpr char kFailTooLarge[] = "the new archive would reach past 4 GiB";
inline constexpr char kFailRename[] = "cannot rename the new archive to %s: %s";
inline constexpr char kFailOutputNotFile[] =
    "the new archive %s would replace a folder (or something else that is not a file); give "
    "the new archive's file name";
inline constexpr char kFailReplacementChanged[] =
    "%s was removed or changed its size while the pack ran; nothing written";
inline constexpr char kFailVerify[] = "verification failed at %s: %s";
inline constexpr char kVerifyWhatIndex[] = "the index";
inline constexpr char kVerifyWhatTable[] = "the clip table";
inline constexpr char kVerifyWhatEntry[] = "entry %08x";
inline constexpr char kVerifyWhatClip[] = "clip %08x";
inline constexpr char kFailOutOfMemory[] = "out of memory";
inline constexpr char kFailStopped[] = "stopped by a signal";
inline constexpr char kFailRefusedOne[] =
    "nothing written: %zu replacement refused (--skip-refused writes the rest)";
inline constexpr char kFailRefusedMany[] =
    "nothing written: %zu replacements refused (--skip-refused writes the rest)";

// What verification found wrong.
inline constexpr char kVerifyIndex[] = "the index does not list the planned entries";
inline constexpr char kVerifyCount[] = "the table or index lists %zu entries instead of %zu";
inline constexpr char kVerifyBytes[] = "its bytes differ from the original's";
inline constexpr char kVerifyPixels[] = "it does not decode to the replacement's pixels";
inline constexpr char kVerifyDecode[] = "it cannot be read back: %s";
inline constexpr char kVerifyOpen[] = "cannot read the new archive back: %s";
inline constexpr char kVerifyNameShared[] =
    "a conversion of the new archive would give %s to two entries";
inline constexpr char kVerifyNameReport[] = "%s would come out as %s, not as %s as the report says";

// Files that are taken, with a word of warning.
inline constexpr char kWarnAlphaDropped[] =
    "%s: the original picture has transparency and this one is fully opaque (was the alpha "
    "channel dropped when it was saved?)";

// The report on standard error. A file accepted while nothing was written
// (something else was refused, or the pack failed or was stopped) is not
// called replaced.
inline constexpr char kReportReplaced[] = "replaced   %s";
inline constexpr char kReportAccepted[] = "accepted   %s (not written)";
inline constexpr char kReportUnchanged[] = "unchanged  %s (same as the original)";
inline constexpr char kReportRefused[] = "refused    %s: %s";
inline constexpr char kReportIgnored[] = "ignored    %s: %s";
inline constexpr char kReportMoved[] = "moved      %s entry %08x -> %08x";
inline constexpr char kReportMovedName[] = "             %s -> %s";
inline constexpr char kReportWarning[] = "warning    %s";
// The totals: the entries of the archive, then the entries that files
// named (replaced or accepted, unchanged, refused add up to them), moved
// entries and ignored files.
inline constexpr char kReportEntriesOne[] = "%zu entry in the archive";
inline constexpr char kReportEntriesMany[] = "%zu entries in the archive";
inline constexpr char kReportNamed[] = "%zu named by files: %zu %s, %zu unchanged, %zu refused";
inline constexpr char kReportMovedCount[] = "%zu moved";
inline constexpr char kReportIgnoredOne[] = "%zu file ignored";
inline constexpr char kReportIgnoredMany[] = "%zu files ignored";
inline constexpr char kReportTotalsWritten[] = "replaced";
inline constexpr char kReportTotalsNotWritten[] = "accepted";
inline constexpr char kReportWritten[] = "wrote %s (verified)";
inline constexpr char kReportNotWritten[] = "nothing written";

// A file of an earlier pack removed before this one starts.
inline constexpr char kWarnRemovedUnfinished[] = "removed %s, left by a pack that did not finish";

// Why a --report path cannot be used (usage errors, before any work), and
// why the report could not be written.
inline constexpr char kReportIsOriginal[] =
    "--report %s names the original archive, which pack only reads";
inline constexpr char kReportIsOutput[] = "--report %s names the new archive";
inline constexpr char kReportInReplacements[] =
    "--report %s lies in the replacements folder, whose files pack reads; write it elsewhere";
inline constexpr char kReportNotFile[] =
    "--report %s names a folder (or something else that is not a file)";
inline constexpr char kReportCreate[] = "cannot create the report next to %s: %s";
inline constexpr char kReportWrite[] = "cannot write the report to %s: %s";

// The replacements folder's conversion manifest.
inline constexpr char kWarnNoManifest[] =
    "the folder holds no quillmoor-manifest.json, so it could not be checked against the "
    "archive (convert with --manifest to have it checked)";
// Folder, reason.
inline constexpr char kFailManifestUnreadable[] =
    "cannot read the manifest of %s: %s (remove quillmoor-manifest.json to pack without the "
    "check)";
// Folder; its archive's name, size, digest prefix; the original's size, then
// the original's digest prefix part (", SHA-256 ..." or empty); the
// folder's archive's name again.
inline constexpr char kFailOtherArchive[] =
    "%s was converted from %s (%llu bytes, SHA-256 %.12s...), not from this archive (%llu "
    "bytes%s): its names follow the offsets of that archive. Convert this archive with "
    "--manifest and edit that conversion, or pack %s instead";
// Name, size, digest prefix of an earlier archive; what was found.
inline constexpr char kFailEarlierArchive[] =
    "the folder's archive was converted after %s (%llu bytes, SHA-256 %.12s...), whose pictures "
    "carry over into it, and %s. Put that archive back where it was or beside the original, "
    "or convert this archive on its own with --manifest";
inline constexpr char kEarlierNotFound[] = "no such file was found (looked for %s)";
inline constexpr char kEarlierDiffers[] = "%s is not that archive (%llu bytes, SHA-256 %.12s...)";
inline constexpr char kEarlierUnreadable[] = "%s cannot be read: %s";

}  // namespace qm
