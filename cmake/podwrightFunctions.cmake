# Build-system glue for podwright: generate a capsule directory source, lint a
# capsule tree as a test, and write the block manifest, each re-run whenever
# the tree changes.
#
#   podwright_add_capsules(<target> DIR <dir> [OUTPUT <file.c>]
#                          [STRING_ARENA | INCBIN_ARENA])
#   podwright_add_lint_test(<name> DIR <dir>)
#   podwright_add_manifest(<target> DIR <dir> OUTPUT <file.md> [ALL])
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

if(CMAKE_VERSION VERSION_LESS 3.12)
  message(FATAL_ERROR "podwright's CMake functions need CMake 3.12 or newer")
endif()

function(_podwright_check_tool)
  if(NOT TARGET podwright::podwright)
    message(FATAL_ERROR "podwright: no target podwright::podwright; call find_package(podwright) first")
  endif()
endfunction()

function(_podwright_absolute out_var path base)
  get_filename_component(absolute "${path}" ABSOLUTE BASE_DIR "${base}")
  set(${out_var} "${absolute}" PARENT_SCOPE)
endfunction()

# The helper that lists the tree, kept beside this file in the source tree
# and in the installed package alike. A global property, because the
# functions may be called from folders that never saw this file's variables.
set_property(GLOBAL PROPERTY _podwright_tree_stamp_script
             "${CMAKE_CURRENT_LIST_DIR}/podwright_tree_stamp.sh")

# A target that runs at every build, lists <dir> and rewrites <stamp> only
# when the list has changed; a rule that depends on <stamp> re-runs exactly
# when the tree does. The tree's names are never written into the build
# files, so a name holding ";", "$", a space, a line feed or any other byte
# can neither break the build nor be taken for a command, and a file added
# after configuring is seen at once. Returns the stamp's path and the
# target's name; the caller makes its own target depend on that target.
function(_podwright_tree_stamp out_stamp out_target owner dir)
  set(name "${owner}_podwright_tree")
  set(n 1)
  while(TARGET "${name}")
    math(EXPR n "${n} + 1")
    set(name "${owner}_podwright_tree_${n}")
  endwhile()
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.list")
  get_property(script GLOBAL PROPERTY _podwright_tree_stamp_script)
  add_custom_target(${name}
    COMMAND sh "${script}" "${dir}" "${stamp}"
    BYPRODUCTS "${stamp}"
    VERBATIM)
  set(${out_stamp} "${stamp}" PARENT_SCOPE)
  set(${out_target} "${name}" PARENT_SCOPE)
endfunction()

# Only two paths of the caller's are written into the build files: the tree
# folder (an argument of the tool's command) and the output (a file that the
# build tracks and, for podwright_add_capsules, compiles). A path that the
# build system would misread stops the configure here, named, instead of
# failing later with an error that names neither. `what` is DIR or OUTPUT.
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
  else()
    return()
  endif()
  message(FATAL_ERROR "${function_name}: cannot use ${what} '${path}': ${reason}. "
                      "Rename it or choose another path.")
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

# Adds the generated capsule directory source to <target>. The generated file
# includes "lumenforge/capsule.h", which belongs to the kernel: put the folder
# holding lumenforge/capsule.h on <target>'s include path yourself. Call this
# in the folder that defines <target>, and keep OUTPUT outside DIR (the tool
# would otherwise collect its previous output as a capsule). STRING_ARENA
# writes the arena as one string literal (podwright --string-arena), which
# compiles far faster than the byte list. INCBIN_ARENA puts the arena's bytes
# in a companion file beside OUTPUT that the assembler embeds (podwright
# --incbin-arena; GNU C and an ELF target), which compiles as fast as the
# assembler reads the file.
function(podwright_add_capsules target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STRING_ARENA;INCBIN_ARENA" "DIR;OUTPUT" "")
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
  _podwright_tree_stamp(stamp check "${target}" "${dir}")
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

  add_custom_command(
    OUTPUT "${output}"
    COMMAND podwright::podwright ${form} "${dir}" "${output}"
    DEPENDS podwright::podwright "${stamp}"
    COMMENT "Generating capsule directory ${output}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
  add_dependencies(${target} ${check})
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
# OUTPUT; with ALL, every build writes it.
function(podwright_add_manifest target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ALL" "DIR;OUTPUT" "")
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
  _podwright_tree_stamp(stamp check "${target}" "${dir}")

  add_custom_command(
    OUTPUT "${output}"
    COMMAND podwright::podwright --manifest "${dir}" "${output}"
    DEPENDS podwright::podwright "${stamp}"
    COMMENT "Writing block manifest ${output}"
    VERBATIM)
  set(all)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS "${output}")
  add_dependencies(${target} ${check})
endfunction()
