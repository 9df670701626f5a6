# Turns the catalogue's template and its PO files into a C++ table:
#   cmake -DPOT=po/quillmoor.pot -DPO_DIR=po -DOUTPUT=catalogue_table.inc -P po_catalogue.cmake
# Every text of the template is one row: its source text, the language it
# is written in, and its translation in each language (nullptr where a PO
# file has none, or only a fuzzy one). The languages are Japanese and
# English, the two the source texts are written in, then one for each other
# po/*.po, by the file's name. PO strings are C string bodies already, so
# they are written into the table as they stand.
# Included from a build (the main one, fuzz/), this file gives the one rule
# that makes the table at build time:
#   qm_add_catalogue(TARGET [CHECK])
# compiles generated/catalogue_table.inc into TARGET (src/base/language.cpp
# holds it, so no program reads a catalogue at run time). With CHECK, msgfmt
# first checks each PO file: its syntax, and that every translation keeps
# the placeholders of its source text.
if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(QM_CATALOGUE_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
  get_filename_component(QM_CATALOGUE_PO_DIR "${CMAKE_CURRENT_LIST_DIR}/../po" ABSOLUTE)
  function(qm_add_catalogue target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "CHECK" "" "")
    set(po_dir ${QM_CATALOGUE_PO_DIR})
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/generated)
    file(GLOB po_files CONFIGURE_DEPENDS ${po_dir}/*.po)
    set(checks)
    if(arg_CHECK)
      find_program(QM_MSGFMT msgfmt REQUIRED)
      foreach(po ${po_files})
        get_filename_component(code ${po} NAME_WE)
        set(stamp ${generated}/po-${code}.checked)
        add_custom_command(OUTPUT ${stamp}
          COMMAND ${QM_MSGFMT} --check --check-format -o /dev/null ${po}
          COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
          DEPENDS ${po}
          COMMENT "Checking po/${code}.po")
        list(APPEND checks ${stamp})
      endforeach()
    endif()
    set(table ${generated}/catalogue_table.inc)
    # The list of languages, rewritten only when it changes: a PO file
    # added or removed makes the table again.
    file(CONFIGURE OUTPUT ${generated}/po-files.txt CONTENT "${po_files}\n")
    add_custom_command(OUTPUT ${table}
      COMMAND ${CMAKE_COMMAND} -DPOT=${po_dir}/quillmoor.pot -DPO_DIR=${po_dir}
              -DOUTPUT=${table} -P ${QM_CATALOGUE_SCRIPT}
      DEPENDS ${po_dir}/quillmoor.pot ${po_files} ${checks} ${generated}/po-files.txt
              ${QM_CATALOGUE_SCRIPT}
      COMMENT "Building the catalogue of texts")
    target_sources(${target} PRIVATE ${table})
    set_source_files_properties(${table} PROPERTIES HEADER_FILE_ONLY TRUE)
    target_include_directories(${target} PRIVATE ${generated})
  endfunction()
  return()
endif()


cmake_minimum_required(VERSION 3.20)

# Contexts whose source texts are English; the others are Japanese.
set(QM_ENGLISH_CONTEXTS cli pack)

# Forgets the entry read so far: the next line starts another.
macro(qm_start_entry)
  set(field "")
  set(ctx "")
  set(id "")
  set(str "")
  set(fuzzy FALSE)
  set(have FALSE)
endmacro()

# Reads one PO file into variables <prefix>_KEYS (one key a text, in file
# order) and <prefix>_<key>_ID, _CTX, _STR. A key is the hash of context
# and source text.
function(qm_read_po file prefix)
  # Semicolons and brackets would split or join list items: they travel
  # as tokens and come back in the table.
  file(READ "${file}" text)
  string(REPLACE ";" "@QMSC@" text "${text}")
  string(REPLACE "[" "@QMLB@" text "${text}")
  string(REPLACE "]" "@QMRB@" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(keys)
  qm_start_entry()
  # A trailing empty line ends the last entry.
  list(APPEND lines "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^#, .*fuzzy")
      set(fuzzy TRUE)
    elseif(line MATCHES "^msgctxt \"(.*)\"$")
      set(field ctx)
      set(ctx "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^msgid \"(.*)\"$")
      set(field id)
      set(id "${CMAKE_MATCH_1}")
      set(have TRUE)
    elseif(line MATCHES "^msgstr \"(.*)\"$")
      set(field str)
      set(str "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^\"(.*)\"$")
      if(field STREQUAL "ctx")
        string(APPEND ctx "${CMAKE_MATCH_1}")
      elseif(field STREQUAL "id")
        string(APPEND id "${CMAKE_MATCH_1}")
      elseif(field STREQUAL "str")
        string(APPEND str "${CMAKE_MATCH_1}")
      endif()
    elseif(line STREQUAL "" OR line MATCHES "^#")
      if(have AND NOT id STREQUAL "")
        string(MD5 key "${ctx}|${id}")
        list(APPEND keys ${key})
        set(${prefix}_${key}_ID "${id}" PARENT_SCOPE)
        set(${prefix}_${key}_CTX "${ctx}" PARENT_SCOPE)
        if(fuzzy)
          set(str "")
        endif()
        set(${prefix}_${key}_STR "${str}" PARENT_SCOPE)
      endif()
      if(have)
        qm_start_entry()
      endif()
    endif()
  endforeach()
  set(${prefix}_KEYS ${keys} PARENT_SCOPE)
endfunction()

qm_read_po("${POT}" POT)
set(languages ja en)
file(GLOB po_files "${PO_DIR}/*.po")
list(SORT po_files)
set(others)
foreach(po ${po_files})
  get_filename_component(code "${po}" NAME_WE)
  qm_read_po("${po}" PO_${code})
  if(NOT code STREQUAL "ja" AND NOT code STREQUAL "en")
    list(APPEND others ${code})
  endif()
endforeach()
list(APPEND languages ${others})
list(LENGTH languages count)

set(out "// Made by cmake/po_catalogue.cmake from po/; do not edit.\n")
string(APPEND out "inline constexpr int kCatalogueLanguageCount = ${count};\n")
string(APPEND out "inline constexpr const char* kCatalogueLanguages[] = {")
foreach(code ${languages})
  string(APPEND out "\"${code}\", ")
endforeach()
string(APPEND out "};\n")
string(APPEND out "struct CatalogueRow {\n  const char* context;\n  const char* source;\n")
string(APPEND out "  int sourceLanguage;\n  const char* translations[kCatalogueLanguageCount];\n};\n")
string(APPEND out "inline constexpr CatalogueRow kCatalogueRows[] = {\n")
foreach(key ${POT_KEYS})
  set(ctx "${POT_${key}_CTX}")
  set(source_language 0)
  if(ctx IN_LIST QM_ENGLISH_CONTEXTS)
    set(source_language 1)
  endif()
  string(APPEND out "    {\"${ctx}\", \"${POT_${key}_ID}\", ${source_language}, {")
  foreach(code ${languages})
    if(DEFINED PO_${code}_${key}_STR AND NOT PO_${code}_${key}_STR STREQUAL "")
      string(APPEND out "\"${PO_${code}_${key}_STR}\", ")
    else()
      string(APPEND out "nullptr, ")
    endif()
  endforeach()
  string(APPEND out "}},\n")
endforeach()
string(APPEND out "};\n")
string(REPLACE "@QMSC@" ";" out "${out}")
string(REPLACE "@QMLB@" "[" out "${out}")
string(REPLACE "@QMRB@" "]" out "${out}")
# Written only when it changes, so that an unchanged catalogue rebuilds
# nothing.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL out)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${out}")
