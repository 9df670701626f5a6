# Writes the template of the catalogue, po/quillmoor.pot, from the headers
# that hold the texts the programs show:
#   cmake -DSOURCE_DIR=. -DOUTPUT=po/quillmoor.pot -P cmake/make_pot.cmake
# Each text is one `inline constexpr char kName[] = "...";` of a header; its
# context says whose text it is (log: the log lines and job messages;
# window: the dialog; cli: the command line's diagnostics; pack: the
# reasons and report lines of `pack`, which its JSON report keeps in
# English and the command line translates where it prints them). A text
# that stands twice in one context is listed once. The template lists them in the headers' order, with
# the constant's name for the translator and the c-format flag where the
# text is a format.
cmake_minimum_required(VERSION 3.20)
set(QM_TEXT_HEADERS
  "src/base/messages.h=log"
  "src/archive/messages.h=log"
  "src/codec/messages.h=log"
  "src/ui/ui_texts.h=window"
  "src/ui/workbench_texts.h=window"
  "src/cli/messages.h=cli"
  "src/pack/messages.h=pack"
  "src/pack/picture_messages.h=pack")
# Constants that are no text to translate: the product's name, a bare
# placeholder or number, the trace's format, a reason meant for code, and
# the window's command line (English, with the command line's own texts),
# the command line's help and version (reference texts, English only) and
# its lines that are the program's name and placeholders alone.
set(QM_UNTRANSLATED kDlgCaption kTxtOk kTxtCounterStart kFmtCounter kLogMessage
    kTraceIndexGroup kReasonOutOfMemory kProgram kVersionCopyright kVersionLicence kDiagJob
    kDiagFile kDiagProgress kDiagList kDiagPack kDiagPackUsage kReportMovedName
    kWbFmtCaption kWbFmtPicture kWbTxtFormatPng kWbTxtFormatBmp)
set(QM_UNTRANSLATED_PREFIXES kArgs kHelp)

set(pot "# Texts of Quillmoor Converter.\n")
string(APPEND pot "# Made by cmake/make_pot.cmake from the headers that hold them; do not edit.\n")
string(APPEND pot "msgid \"\"\nmsgstr \"\"\n")
string(APPEND pot "\"Project-Id-Version: quillmoor\\n\"\n")
string(APPEND pot "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n")
string(APPEND pot "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n")
string(APPEND pot "\"Language-Team: LANGUAGE\\n\"\n")
string(APPEND pot "\"Language: \\n\"\n")
string(APPEND pot "\"MIME-Version: 1.0\\n\"\n")
string(APPEND pot "\"Content-Type: text/plain; charset=UTF-8\\n\"\n")
string(APPEND pot "\"Content-Transfer-Encoding: 8bit\\n\"\n")
set(seen)
foreach(pair ${QM_TEXT_HEADERS})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 header)
  list(GET pair 1 context)
  file(READ "${SOURCE_DIR}/${header}" text)
  # A semicolon would split the list of definitions: it travels as a token
  # and comes back in the text.
  string(REPLACE ";" "@QMSC@" text "${text}")
  # One definition at a time: its name, then its string pieces up to the
  # semicolon after them.
  string(REGEX MATCHALL
         "inline constexpr char k[A-Za-z0-9]+\\[\\] =([ \t\r\n]*\"([^\"\\\\]|\\\\.)*\")+@QMSC@"
         defs "${text}")
  foreach(def ${defs})
    string(REGEX REPLACE "^inline constexpr char (k[A-Za-z0-9]+).*" "\\1" name "${def}")
    set(skip FALSE)
    if(name IN_LIST QM_UNTRANSLATED)
      set(skip TRUE)
    endif()
    foreach(prefix ${QM_UNTRANSLATED_PREFIXES})
      if(name MATCHES "^${prefix}")
        set(skip TRUE)
      endif()
    endforeach()
    if(skip)
      continue()
    endif()
    string(REGEX MATCHALL "\"([^\"\\\\]|\\\\.)*\"" pieces "${def}")
    set(value "")
    foreach(piece ${pieces})
      string(REGEX REPLACE "^\"(.*)\"$" "\\1" piece "${piece}")
      string(APPEND value "${piece}")
    endforeach()
    string(REPLACE "@QMSC@" ";" value "${value}")
    string(MD5 key "${context}|${value}")
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${key})
    string(APPEND pot "\n#. ${name}\n#: ${header}\n")
    if(value MATCHES "%")
      string(APPEND pot "#, c-format\n")
    endif()
    string(APPEND pot "msgctxt \"${context}\"\nmsgid \"${value}\"\nmsgstr \"\"\n")
  endforeach()
endforeach()
file(WRITE "${OUTPUT}" "${pot}")
