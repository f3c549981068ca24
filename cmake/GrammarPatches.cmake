# Mends of pinned grammar sources, listed in scripts/grammar-patches.lock. The build patches a copy
# of the file in the build folder, so the grammar cache stays as scripts/setup unpacked it for every
# checkout that shares it. The file must be the one the patch was made for, and the patched copy the
# one it was checked to give: each is compared with the sha256 pinned beside the patch.
#
# quarn_patch_grammar_sources(<name> <sources folder> <files variable>) puts the patched copy of each
# of the grammar's patched files in place of the original in the list. Run as a script with
# -DSOURCE=... -DPATCH=... -DBEFORE=... -DAFTER=... -DOUTPUT=... -DPATCH_PROGRAM=... it patches one
# file on its own, as the build does.

# A line of scripts/grammar-patches.lock ("name file patch before after"): sets <prefix>_NAME,
# <prefix>_FILE (inside the grammar's sources folder), <prefix>_PATCH (the patch's path),
# <prefix>_BEFORE and <prefix>_AFTER.
function(quarn_grammar_patch line prefix)
  string(REGEX REPLACE "[ \t]+" ";" fields "${line}")
  list(LENGTH fields count)
  if(NOT count EQUAL 5)
    message(FATAL_ERROR "scripts/grammar-patches.lock: \"${line}\" is not \"name file patch before after\".")
  endif()
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 patch)
  list(GET fields 3 before)
  list(GET fields 4 after)
  set(${prefix}_NAME ${name} PARENT_SCOPE)
  set(${prefix}_FILE ${file} PARENT_SCOPE)
  set(${prefix}_PATCH ${CMAKE_SOURCE_DIR}/scripts/grammar-patches/${patch} PARENT_SCOPE)
  set(${prefix}_BEFORE ${before} PARENT_SCOPE)
  set(${prefix}_AFTER ${after} PARENT_SCOPE)
endfunction()

# The lines of the lock that are patches, for quarn_grammar_patch.
function(quarn_grammar_patch_lines out)
  set(lock ${CMAKE_SOURCE_DIR}/scripts/grammar-patches.lock)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${lock})
  file(STRINGS ${lock} lines)
  set(kept "")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(NOT line STREQUAL "" AND NOT line MATCHES "^#")
      list(APPEND kept "${line}")
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

function(quarn_patch_grammar_sources name sources files_var)
  set(files ${${files_var}})
  quarn_grammar_patch_lines(lines)
  foreach(line IN LISTS lines)
    quarn_grammar_patch("${line}" mend)
    if(NOT mend_NAME STREQUAL name)
      continue()
    endif()
    if(NOT QUARN_PATCH_PROGRAM)
      find_program(QUARN_PATCH_PROGRAM patch)
      if(NOT QUARN_PATCH_PROGRAM)
        message(FATAL_ERROR "The grammar ${name} needs patch, which is missing: run scripts/setup.")
      endif()
    endif()
    set(original ${sources}/${mend_FILE})
    list(FIND files ${original} at)
    if(at EQUAL -1)
      message(FATAL_ERROR "scripts/grammar-patches.lock patches ${mend_FILE} of ${name}, which the build does not compile.")
    endif()
    set(patched ${CMAKE_BINARY_DIR}/grammar-sources/${name}/${mend_FILE})
    add_custom_command(OUTPUT ${patched}
      COMMAND ${CMAKE_COMMAND} -DSOURCE=${original} -DPATCH=${mend_PATCH} -DBEFORE=${mend_BEFORE}
              -DAFTER=${mend_AFTER} -DOUTPUT=${patched} -DPATCH_PROGRAM=${QUARN_PATCH_PROGRAM}
              -P ${CMAKE_SOURCE_DIR}/cmake/GrammarPatches.cmake
      DEPENDS ${original} ${mend_PATCH} ${CMAKE_SOURCE_DIR}/cmake/GrammarPatches.cmake
      COMMENT "Patching ${name}'s ${mend_FILE}"
      VERBATIM)
    list(REMOVE_AT files ${at})
    list(INSERT files ${at} ${patched})
    # For the tests of the check.
    set_property(GLOBAL APPEND PROPERTY QUARN_GRAMMAR_PATCHES "${original}|${mend_PATCH}|${mend_BEFORE}|${mend_AFTER}")
  endforeach()
  set(${files_var} ${files} PARENT_SCOPE)
endfunction()

function(quarn_apply_grammar_patch source patch before after output patch_program)
  file(SHA256 ${source} found)
  if(NOT found STREQUAL before)
    message(FATAL_ERROR "${source} is not the file ${patch} was made for (its sha256 is ${found}, "
                        "not ${before}): run scripts/setup, or make the patch again for the release "
                        "pinned in scripts/grammars.lock.")
  endif()
  get_filename_component(folder ${output} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  set(partial ${output}.partial)
  file(REMOVE ${partial})
  execute_process(
    COMMAND ${patch_program} --batch --silent --fuzz=0 --no-backup-if-mismatch --reject-file=-
            --output=${partial} ${source} ${patch}
    RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT status EQUAL 0)
    file(REMOVE ${partial})
    message(FATAL_ERROR "${patch} does not apply to ${source}: ${said}")
  endif()
  file(SHA256 ${partial} made)
  if(NOT made STREQUAL after)
    file(REMOVE ${partial})
    message(FATAL_ERROR "${source} patched with ${patch} has the sha256 ${made}, not the ${after} "
                        "pinned in scripts/grammar-patches.lock.")
  endif()
  file(RENAME ${partial} ${output})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND PATCH)
  quarn_apply_grammar_patch("${SOURCE}" "${PATCH}" "${BEFORE}" "${AFTER}" "${OUTPUT}" "${PATCH_PROGRAM}")
endif()
