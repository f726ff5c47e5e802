# Build-system glue for podwright: generate a capsule directory source, lint a
# capsule tree as a test, and write the block manifest, each re-run whenever
# the tree changes.
#
#   podwright_add_capsules(<target> DIR <dir> [OUTPUT <file.c>]
#                          [STRING_ARENA | INCBIN_ARENA]
#                          [ALIGN <n>] [ARENA_SECTION <name>] [VERBOSE])
#   podwright_add_lint_test(<name> DIR <dir>)
#   podwright_add_manifest(<target> DIR <dir> OUTPUT <file.md> [ALL] [VERBOSE])
#
# All three run the executable target podwright::podwright: the imported one
# that find_package(podwright) defines, or, inside podwright's own build, an
# alias of the tool built there. A relative DIR is taken from the current
# source folder, a relative OUTPUT from the current build folder; the tool is
# always handed absolute paths, so a tree named like an option word (--lint)
# is still read as a tree.
#
# The tool reads SOURCE_DATE_EPOCH from its environment; build commands run
# with the environment of `make`/`ninja`/`cmake --build`, and nothing here
# changes it, so `SOURCE_DATE_EPOCH=... cmake --build build` gives generated
# files with that time in their banner. It is not a dependency: changing it
# alone does not regenerate anything.

# The tool writes a dependency file naming every folder it entered and every
# file it read, and the rules below hand it to add_custom_command(DEPFILE):
# the build tool itself then knows when to run podwright again. The Makefile
# generators honour DEPFILE from CMake 3.20 on (Ninja from 3.7), and policy
# CMP0116, which these functions need, exists from 3.20 on.
if(CMAKE_VERSION VERSION_LESS 3.20)
  message(FATAL_ERROR "podwright's CMake functions need CMake 3.20 or newer: they pass podwright's "
                      "dependency file to add_custom_command(DEPFILE), which the Makefile "
                      "generators honour from 3.20 on")
endif()

# A function runs under the policies in force where it was defined, not where
# it is called. Under CMP0116 OLD (a project declaring a minimum below 3.20)
# Ninja reads the dependency file as it stands, finds the rule's absolute
# output path where it expects the path relative to the build folder, and
# regenerates at every build; NEW has CMake rewrite the file for Ninja.
cmake_policy(PUSH)
cmake_policy(SET CMP0116 NEW)

function(_podwright_check_tool)
  if(NOT TARGET podwright::podwright)
    message(FATAL_ERROR "podwright: no target podwright::podwright; call find_package(podwright) first")
  endif()
endfunction()

function(_podwright_absolute out_var path base)
  get_filename_component(absolute "${path}" ABSOLUTE BASE_DIR "${base}")
  set(${out_var} "${absolute}" PARENT_SCOPE)
endfunction()

# <path> with every symbolic link resolved, for a path whose last parts may
# not exist yet (an output before its first build): the longest existing
# folder above it is resolved and the rest appended.
function(_podwright_resolved out_var path)
  set(head "${path}")
  set(tail "")
  while(NOT EXISTS "${head}" AND NOT IS_SYMLINK "${head}")
    get_filename_component(name "${head}" NAME)
    get_filename_component(parent "${head}" DIRECTORY)
    if(parent STREQUAL head)
      break()
    endif()
    set(tail "/${name}${tail}")
    set(head "${parent}")
  endwhile()
  get_filename_component(head "${head}" REALPATH)
  set(${out_var} "${head}${tail}" PARENT_SCOPE)
endfunction()

# The tool reads every file under DIR as a capsule and lists it in the
# dependency file: an output inside the tree would be read back as a capsule
# of its own next run and make every build regenerate, recompile and relink.
# Both paths are absolute here; links are resolved so that neither a linked
# DIR nor a linked output folder hides it.
function(_podwright_check_outside function_name output dir)
  _podwright_resolved(real_output "${output}")
  _podwright_resolved(real_dir "${dir}")
  if(NOT real_dir MATCHES "/$")  # REALPATH gives "/" for the root alone
    string(APPEND real_dir "/")
  endif()
  string(LENGTH "${real_dir}" prefix_length)
  string(SUBSTRING "${real_output}/" 0 ${prefix_length} prefix)
  if(prefix STREQUAL real_dir)
    message(FATAL_ERROR "${function_name}: OUTPUT '${output}' lies inside DIR '${dir}': the build "
                        "would regenerate it at every build. Choose an OUTPUT outside the capsule "
                        "tree.")
  endif()
endfunction()

# Where a rule keeps its dependency file: under the build folder, never
# beside an OUTPUT that the caller may have put in the source tree, and named
# after the output so that two rules never share one.
function(_podwright_depfile out_var target output)
  string(MD5 key "${output}")
  string(SUBSTRING "${key}" 0 12 key)
  string(MAKE_C_IDENTIFIER "${target}" name)
  set(${out_var} "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/podwright/${name}-${key}.d" PARENT_SCOPE)
endfunction()

# Only two paths of the caller's are written into the build files: the tree
# folder (an argument of the tool's command) and the output (a file that the
# build tracks and, for podwright_add_capsules, compiles). A path that the
# build system would misread stops the configure here, named, instead of
# failing later with an error that names neither. `what` is DIR or OUTPUT.
# A DIR is only ever a word of the command, so it may hold what an OUTPUT may
# not (a TAB, '#', ':', '"'): tried under make and ninja, it builds and an
# edit rebuilds. The dependency file cannot name a path holding those, so
# podwright then runs at every build, keeping its unchanged output.
function(_podwright_check_path function_name what path)
  set(output OFF)
  if(what STREQUAL "OUTPUT")
    set(output ON)
  endif()
  if(path MATCHES "[\n\r]")
    set(reason "make and ninja read each build rule as one line, so neither can name a path \
that holds a line feed or carriage return")
  elseif(path MATCHES "[;]")
    set(reason "CMake reads ';' as the separator of a list")
  elseif(path MATCHES "[\\]")
    set(reason "CMake reads '\\' as a folder separator")
  elseif(output AND path MATCHES "\t")
    set(reason "make cannot track a file whose path holds a TAB and rebuilds it at every build")
  elseif(output AND path MATCHES "#")
    set(reason "CMake refuses '#' in the path of a generated file")
  elseif(output AND path MATCHES ":")
    set(reason "make reads ':' in a file name as the end of a rule's targets")
  elseif(output AND path MATCHES "\"")
    set(reason "CMake's Makefile generator writes the name of a generated source between \
double quotes in its own files, where a second '\"' ends it")
  elseif(output AND path MATCHES "[$][(]")
    set(reason "make and ninja read '$(' in the name of a generated source as a variable")
  elseif(path MATCHES "[$][(]")
    set(reason "CMake hands '$(' in a command to make and ninja as it stands, and make reads it \
as a variable (building another folder) where ninja stops")
  elseif(output)
    _podwright_unlistable(reason "${path}")
    if(NOT reason)
      return()
    endif()
  else()
    return()
  endif()
  message(FATAL_ERROR "${function_name}: cannot use ${what} '${path}': ${reason}. "
                      "Rename it or choose another path.")
endfunction()

# The tool names its output and its dependency file in that file, and
# refuses to run when make or ninja could not read either back: such a path
# stops the configure here rather than every build. Sets <out_var> to why
# <path> cannot be named, or to "" when it can. The same rule as the tool's
# (src/output/dependency_file.h): its bytes, a trailing space, and a single
# name beginning with "." once make has dropped the leading "./"s (which an
# absolute path never is).
function(_podwright_unlistable out_var path)
  string(REGEX REPLACE "[A-Za-z0-9._+,@/ -]" "" rest "${path}")
  string(HEX "${rest}" rest)
  string(REGEX REPLACE "^(\\./+)+" "" read_by_make "${path}")
  # What is left must be bytes above 0x7F alone: hex pairs from 80 to ff.
  if(rest MATCHES "^(..)*[0-7]")
    set(${out_var} "podwright names it in its dependency file, where make and ninja read back \
only a path of ASCII letters, digits, '.', '_', '-', '+', ',', '@', '/', spaces and bytes above \
0x7F" PARENT_SCOPE)
  elseif(path MATCHES " $")
    set(${out_var} "podwright names it in its dependency file, where make reads a space at the \
end of a path as part of the line's end" PARENT_SCOPE)
  elseif(read_by_make MATCHES "^[.][^/]*$" AND NOT read_by_make MATCHES "^[.][.]?$")
    set(${out_var} "podwright names it in its dependency file, where make reads a single name \
beginning with '.' as a special target or a suffix rule" PARENT_SCOPE)
  else()
    set(${out_var} "" PARENT_SCOPE)
  endif()
endfunction()

# The rule that runs the tool: <output> from the tree <dir>, with the tool's
# own words <form> (none, --string-arena or --manifest) before them, and
# --quiet unless <verbose>: a build then shows CMake's one comment line for
# the rule, and podwright's warnings and errors. The build tool re-runs it
# when the tool changes or when a path of the dependency file does: a file
# or folder the last run read, or the path that never exists which the tool
# lists while the tree holds a name it cannot. The tool keeps an unchanged
# output as it was, so a touched tree regenerates nothing downstream; what
# tells the build tool that the run is done differs by generator (below).
# Sets <out_var> to the file the rule makes, for a target to depend on.
function(_podwright_rule out_var function_name target dir output verbose comment)
  _podwright_depfile(depfile "${target}" "${output}")
  _podwright_unlistable(reason "${depfile}")
  if(reason)
    message(FATAL_ERROR "${function_name}: cannot use the build folder "
                        "'${CMAKE_CURRENT_BINARY_DIR}' for podwright's dependency file: ${reason}. "
                        "Choose another build folder.")
  endif()
  get_filename_component(depfile_dir "${depfile}" DIRECTORY)
  file(MAKE_DIRECTORY "${depfile_dir}")
  set(quiet --quiet)
  if(verbose)
    set(quiet)
  endif()
  if(NOT CMAKE_GENERATOR MATCHES "Makefiles")
    # Ninja restats every custom command's output: an output the tool kept
    # keeps its date, and nothing after it runs.
    add_custom_command(
      OUTPUT "${output}"
      COMMAND podwright::podwright --depfile "${depfile}" ${quiet} ${ARGN} "${dir}" "${output}"
      DEPENDS podwright::podwright
      DEPFILE "${depfile}"
      COMMENT "${comment}"
      VERBATIM)
    set(${out_var} "${output}" PARENT_SCOPE)
    return()
  endif()
  # make has no restat: an output the tool kept after a touch stays older
  # than the touched file, and make would run the tool at every build until
  # the tree changed the output (twice a build: the target's depend step and
  # its build step both need it). So the rule's output is a stamp, which the
  # tool dates after every successful run with the time it started, and the
  # generated file is a byproduct. CMake writes no rule for a byproduct, so a
  # generated file deleted by hand would fail every build: the dependency
  # file that CMake reads also lists the generated file (a missing
  # prerequisite with an empty rule sends make back to the stamp's rule).
  # The tool itself cannot list it there: under plain make, where the source
  # depends on the stamp, that is a circular dependency. So the tool writes
  # its own file, and the step after it gives CMake a copy that adds the
  # generated file, rewritten only when its text changes. The incbin form's
  # companion file is no byproduct: its name follows its bytes, unknown here.
  # Listed in that file too it would be newer than the stamp after every run
  # that writes it (podwright dates only the source with the stamp's date),
  # and make would run podwright once more each time; so a companion deleted
  # by hand comes back at the next run that a change of the tree brings.
  string(REGEX REPLACE "[.]d$" "" base "${depfile}")
  set(stamp "${base}.stamp")
  set(tool_depfile "${base}.podwright.d")
  _podwright_settle_internal(internal "${target}")
  set(script "${CMAKE_BINARY_DIR}/CMakeFiles/podwright/make_depfile.cmake")
  file(CONFIGURE OUTPUT "${script}" @ONLY CONTENT [=[
# Written by podwright's CMake functions: see _podwright_rule and
# _podwright_settle_internal. Gives CMake, in DEPFILE, podwright's dependency
# file TOOL_DEPFILE with the generated file OUTPUT added to the stamp's
# prerequisites, and an empty rule for it; rewritten only when that text
# changes, so that its date says when what the tree holds last changed.
file(READ "${TOOL_DEPFILE}" text)
string(REPLACE " " "\\ " listed "${OUTPUT}")
string(FIND "${text}" "\n" line_end)
if(line_end LESS 1)
  message(FATAL_ERROR "podwright's dependency file '${TOOL_DEPFILE}' holds no rule")
endif()
string(SUBSTRING "${text}" 0 ${line_end} first_line)
string(SUBSTRING "${text}" ${line_end} -1 rest)
if(first_line MATCHES "\\\\$")
  set(text "${first_line}\n ${listed} \\${rest}")
else()
  set(text "${first_line} ${listed}${rest}")
endif()
string(APPEND text "\n${listed}:\n")
set(old "")
if(EXISTS "${DEPFILE}")
  file(READ "${DEPFILE}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${DEPFILE}.new" "${text}")
  file(RENAME "${DEPFILE}.new" "${DEPFILE}")
endif()
if(INTERNAL AND EXISTS "${INTERNAL}" AND "${DEPFILE}" IS_NEWER_THAN "${INTERNAL}")
  file(REMOVE "${INTERNAL}")
endif()
]=])
  add_custom_command(
    OUTPUT "${stamp}"
    BYPRODUCTS "${output}"
    COMMAND podwright::podwright --depfile "${tool_depfile}" --stamp "${stamp}" ${quiet} ${ARGN}
            "${dir}" "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DTOOL_DEPFILE=${tool_depfile}" "-DDEPFILE=${depfile}"
            "-DOUTPUT=${output}" "-DINTERNAL=${internal}" -P "${script}"
    DEPENDS podwright::podwright
    DEPFILE "${depfile}"
    COMMENT "${comment}"
    VERBATIM)
  set(${out_var} "${stamp}" PARENT_SCOPE)
endfunction()

# The Makefile generators of CMake 3.23 to 3.31 keep what every dependency
# file of a target named in CMakeFiles/<target>.dir/compiler_depend.internal
# and add each new reading of a custom command's dependency file to it
# rather than replacing it (3.22 and 4.0 replace it). A capsule or block
# file removed stays listed there, and make takes a missing file with an
# empty rule as changed: podwright ran at every build after it, forever.
# With that file gone, CMake reads all of the target's dependency files
# afresh at its next depend step. Removed after every run, a target of many
# objects would read all of theirs at every build that runs podwright (a
# touch); so the step after podwright removes it only when the dependency
# file CMake reads is newer, which is only when it was rewritten: when what
# the tree holds changed. The target's depend step comes before its build
# step and after the stamp it needs, so no parallel job of that target reads
# the file while it goes; other targets keep their own. Ninja and the other
# CMake versions need none of this. Sets <out_var> to that file's path, or
# to "" where it is not needed.
function(_podwright_settle_internal out_var target)
  set(${out_var} "" PARENT_SCOPE)
  if(CMAKE_VERSION VERSION_LESS 3.23 OR NOT CMAKE_VERSION VERSION_LESS 4.0)
    return()
  endif()
  # podwright_add_manifest makes its target here, after the rule.
  set(binary_dir "${CMAKE_CURRENT_BINARY_DIR}")
  if(TARGET "${target}")
    get_target_property(binary_dir "${target}" BINARY_DIR)
  endif()
  set(${out_var} "${binary_dir}/CMakeFiles/${target}.dir/compiler_depend.internal" PARENT_SCOPE)
endfunction()

function(_podwright_tree_dir out_var function_name dir)
  if(NOT dir)
    message(FATAL_ERROR "${function_name}: DIR is required")
  endif()
  # Checked as given too: making it absolute turns '\' into '/'.
  _podwright_check_path(${function_name} DIR "${dir}")
  _podwright_absolute(absolute "${dir}" "${CMAKE_CURRENT_SOURCE_DIR}")
  _podwright_check_path(${function_name} DIR "${absolute}")
  if(NOT IS_DIRECTORY "${absolute}")
    message(FATAL_ERROR "${function_name}: capsule tree '${absolute}' is not a folder")
  endif()
  set(${out_var} "${absolute}" PARENT_SCOPE)
endfunction()

# The tool's refusals of section names (src/capsules/section_name.cc), as
# name:match:reason, match being exact (the name), family (the name, or the
# name, '.' and more) or prefix (any name that begins with it).
set(_PODWRIGHT_REFUSED_SECTIONS
    .rodata:family:SharesData .lrodata:prefix:SharesData .srodata:family:SmallData
    .sdata:prefix:SmallData .sbss:prefix:SmallData .data:prefix:Writable .ldata:prefix:Writable
    .persistent:prefix:Writable .got:prefix:Writable .toc:exact:Writable .toc1:exact:Writable
    .opd:exact:Writable .branch_lt:exact:Writable .iplt:exact:Writable
    .tm_clone_table:prefix:Writable .init_array:prefix:Writable .fini_array:prefix:Writable
    .preinit_array:prefix:Writable .ctors:prefix:Writable .dtors:prefix:Writable
    .text:prefix:Executable .ltext:prefix:Executable .init:exact:Executable .fini:exact:Executable
    .plt:prefix:Executable .glink:exact:Executable .sfpr:exact:Executable .bss:prefix:AllZero
    .lbss:prefix:AllZero .noinit:prefix:AllZero .tocbss:exact:AllZero .tdata:prefix:ThreadLocal
    .tbss:prefix:ThreadLocal .note:prefix:NotLoaded .comment:prefix:NotLoaded
    .debug:prefix:NotLoaded .zdebug:prefix:NotLoaded .stab:prefix:NotLoaded .line:exact:NotLoaded
    .ARM.:prefix:NotLoaded .riscv.attributes:exact:NotLoaded .dyn:prefix:LinkerTable
    .rel:family:LinkerTable .rela:family:LinkerTable .relr:family:LinkerTable
    .hash:prefix:LinkerTable .gnu:prefix:LinkerTable .llvm:prefix:LinkerTable
    .eh_frame:prefix:LinkerTable .gcc_except_table:prefix:LinkerTable .interp:prefix:LinkerTable
    .symtab:prefix:LinkerTable .strtab:prefix:LinkerTable .shstrtab:prefix:LinkerTable
    .group:exact:LinkerTable)
string(CONCAT _PODWRIGHT_SECTION_SharesData
       "the compiler puts other objects there (under -fdata-sections, .rodata.X holds the "
       "object X), so the arena would not be alone in it")
set(_PODWRIGHT_SECTION_SmallData
    "a target's compiler puts small data there, which its linker keeps beside writable data")
set(_PODWRIGHT_SECTION_Writable
    "the compiler or linker makes that section writable")
set(_PODWRIGHT_SECTION_Executable
    "the compiler or linker makes that section executable")
set(_PODWRIGHT_SECTION_AllZero
    "the compiler keeps that section all zero, with no bytes")
set(_PODWRIGHT_SECTION_ThreadLocal
    "the compiler makes that section thread-local")
set(_PODWRIGHT_SECTION_NotLoaded
    "the toolchain keeps notes, debugging data or attributes there, which are not loaded")
set(_PODWRIGHT_SECTION_LinkerTable
    "the linker builds that section from tables of its own")

# The tool's --align and --arena-section, checked here with the tool's own
# words so that a wrong value stops the configure rather than every build.
# Sets <out_var> to the options to pass.
function(_podwright_placement out_var)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ALIGN;ARENA_SECTION" "")
  set(options)
  if("ALIGN" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "podwright_add_capsules: --align needs a power of two from 1 to 65536")
  elseif(DEFINED arg_ALIGN)
    if(NOT arg_ALIGN MATCHES
       "^(1|2|4|8|16|32|64|128|256|512|1024|2048|4096|8192|16384|32768|65536)$")
      message(FATAL_ERROR "podwright_add_capsules: --align takes a power of two from 1 to 65536, "
                          "not '${arg_ALIGN}'")
    endif()
    list(APPEND options --align "${arg_ALIGN}")
  endif()
  if("ARENA_SECTION" IN_LIST arg_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "podwright_add_capsules: --arena-section needs a section name")
  elseif(DEFINED arg_ARENA_SECTION)
    string(LENGTH "${arg_ARENA_SECTION}" length)
    if(NOT arg_ARENA_SECTION MATCHES "^[A-Za-z0-9._]+$" OR length GREATER 64)
      message(FATAL_ERROR "podwright_add_capsules: --arena-section takes a section name of "
                          "letters, digits, '.' and '_' (1 to 64), not '${arg_ARENA_SECTION}'")
    endif()
    foreach(refused IN LISTS _PODWRIGHT_REFUSED_SECTIONS)
      string(REPLACE ":" ";" refused "${refused}")
      list(GET refused 0 name)
      list(GET refused 1 match)
      list(GET refused 2 reason)
      string(FIND "${arg_ARENA_SECTION}" "${name}" at)
      string(FIND "${arg_ARENA_SECTION}" "${name}." dotted)
      if(arg_ARENA_SECTION STREQUAL name OR (match STREQUAL "family" AND dotted EQUAL 0)
         OR (match STREQUAL "prefix" AND at EQUAL 0))
        message(FATAL_ERROR "podwright_add_capsules: --arena-section cannot use "
                            "'${arg_ARENA_SECTION}': ${_PODWRIGHT_SECTION_${reason}}")
      endif()
    endforeach()
    list(APPEND options --arena-section "${arg_ARENA_SECTION}")
  endif()
  set(${out_var} "${options}" PARENT_SCOPE)
endfunction()

# Adds the generated capsule directory source to <target>. The generated file
# includes "lumenforge/capsule.h", which belongs to the kernel: put the folder
# holding lumenforge/capsule.h on <target>'s include path yourself. Call this
# in the folder that defines <target>, and keep OUTPUT outside DIR (the tool
# would otherwise collect its previous output as a capsule). STRING_ARENA
# writes the arena as one string literal (podwright --string-arena), which
# compiles far faster than the byte list. INCBIN_ARENA puts the arena's bytes
# in a companion file beside OUTPUT that the assembler embeds (podwright
# --incbin-arena; GNU C and an ELF target), which compiles as fast as the
# assembler reads the file. ALIGN <n> starts every capsule at a multiple of
# n (a power of two up to 65536; podwright --align), ARENA_SECTION <name>
# puts the arena in that ELF section (podwright --arena-section), for the
# kernel's linker script to place. The tool runs with --quiet, so a build
# shows its warnings and errors alone; VERBOSE shows its scanning, capsule
# and wrote lines too.
function(podwright_add_capsules target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STRING_ARENA;INCBIN_ARENA;VERBOSE"
                        "DIR;OUTPUT;ALIGN;ARENA_SECTION" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "podwright_add_capsules: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT TARGET "${target}")
    message(FATAL_ERROR "podwright_add_capsules: '${target}' is not a target")
  endif()
  _podwright_check_tool()
  _podwright_tree_dir(dir podwright_add_capsules "${arg_DIR}")
  if(NOT arg_OUTPUT)
    set(arg_OUTPUT "${target}_capsules.c")
  endif()
  _podwright_check_path(podwright_add_capsules OUTPUT "${arg_OUTPUT}")
  _podwright_absolute(output "${arg_OUTPUT}" "${CMAKE_CURRENT_BINARY_DIR}")
  _podwright_check_path(podwright_add_capsules OUTPUT "${output}")
  _podwright_check_outside(podwright_add_capsules "${output}" "${dir}")
  # Each keyword as given, with its value when it has one.
  set(placement_args)
  foreach(keyword ALIGN ARENA_SECTION)
    if(DEFINED arg_${keyword})
      list(APPEND placement_args ${keyword} "${arg_${keyword}}")
    elseif(keyword IN_LIST arg_KEYWORDS_MISSING_VALUES)
      list(APPEND placement_args ${keyword})
    endif()
  endforeach()
  _podwright_placement(placement ${placement_args})
  set(form)
  if(arg_STRING_ARENA AND arg_INCBIN_ARENA)
    message(FATAL_ERROR "podwright_add_capsules: STRING_ARENA and INCBIN_ARENA are two forms of "
                        "the arena; choose one")
  elseif(arg_STRING_ARENA)
    set(form --string-arena)
  elseif(arg_INCBIN_ARENA)
    set(form --incbin-arena)
    # The source names its companion file by the arena's hash alone; the
    # folder comes from here, in the source text before any assembler runs,
    # so -flto finds it too. A changed arena changes the source, so the
    # object's dependency on the source covers the companion.
    get_filename_component(output_dir "${output}" DIRECTORY)
    set_property(SOURCE "${output}" APPEND PROPERTY COMPILE_DEFINITIONS
                 "CAPSULE_ARENA_DIR=\"${output_dir}/\"")
  endif()
  _podwright_rule(made podwright_add_capsules "${target}" "${dir}" "${output}" "${arg_VERBOSE}"
                  "Generating capsule directory ${output}" ${placement} ${form})
  # Under the Makefile generators the stamp goes with it: a byproduct among
  # a target's sources does not bring its rule along.
  target_sources(${target} PRIVATE "${output}" "${made}")
endfunction()

# Registers a test that passes when `podwright --lint <dir>` finds no block
# format violation. Needs enable_testing() (or include(CTest)) to run.
function(podwright_add_lint_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "podwright_add_lint_test: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  _podwright_check_tool()
  _podwright_tree_dir(dir podwright_add_lint_test "${arg_DIR}")
  add_test(NAME "${name}" COMMAND $<TARGET_FILE:podwright::podwright> --lint "${dir}")
endfunction()

# A custom target <target> that writes the block manifest of <dir> to
# OUTPUT; with ALL, every build writes it. VERBOSE as for
# podwright_add_capsules.
function(podwright_add_manifest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL;VERBOSE" "DIR;OUTPUT" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "podwright_add_manifest: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_OUTPUT)
    message(FATAL_ERROR "podwright_add_manifest: OUTPUT is required")
  endif()
  _podwright_check_tool()
  _podwright_tree_dir(dir podwright_add_manifest "${arg_DIR}")
  _podwright_check_path(podwright_add_manifest OUTPUT "${arg_OUTPUT}")
  _podwright_absolute(output "${arg_OUTPUT}" "${CMAKE_CURRENT_BINARY_DIR}")
  _podwright_check_path(podwright_add_manifest OUTPUT "${output}")
  _podwright_check_outside(podwright_add_manifest "${output}" "${dir}")
  _podwright_rule(made podwright_add_manifest "${target}" "${dir}" "${output}" "${arg_VERBOSE}"
                  "Writing block manifest ${output}" --manifest)
  set(all)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS "${made}")
endfunction()

cmake_policy(POP)
