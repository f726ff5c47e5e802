# Build-system glue for podwright: generate a capsule directory source, lint a
# capsule tree as a test, and write the block manifest, each re-run whenever
# the tree changes.
#
#   podwright_add_capsules(<target> DIR <dir> [OUTPUT <file.c>])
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

# The files and folders of <dir> whose change must re-run the tool. Folders
# are listed too: adding or removing an entry changes its folder's time, and
# that is what makes an add or a removal re-run the command, even when the
# added file carries an old time (the re-glob alone would only refresh the
# list). Entries the tool never reads are left out, by its own rules:
# symbolic links (never followed, so a dangling one must not break the
# build) and files whose own name begins with "."; hidden folders stay,
# because the tool does walk into them.
function(_podwright_tree_depends out_var dir)
  file(GLOB_RECURSE entries CONFIGURE_DEPENDS LIST_DIRECTORIES true "${dir}/*")
  set(depends "${dir}")
  foreach(entry IN LISTS entries)
    get_filename_component(own_name "${entry}" NAME)
    if(IS_SYMLINK "${entry}")
      continue()
    endif()
    if(own_name MATCHES "^\\." AND NOT IS_DIRECTORY "${entry}")
      continue()
    endif()
    list(APPEND depends "${entry}")
  endforeach()
  set(${out_var} "${depends}" PARENT_SCOPE)
endfunction()

function(_podwright_tree_dir out_var function_name dir)
  if(NOT dir)
    message(FATAL_ERROR "${function_name}: DIR is required")
  endif()
  _podwright_absolute(absolute "${dir}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT IS_DIRECTORY "${absolute}")
    message(FATAL_ERROR "${function_name}: capsule tree '${absolute}' is not a folder")
  endif()
  set(${out_var} "${absolute}" PARENT_SCOPE)
endfunction()

# Adds the generated capsule directory source to <target>. The generated file
# includes "lumenforge/capsule.h", which belongs to the kernel: put the folder
# holding lumenforge/capsule.h on <target>'s include path yourself. Call this
# in the folder that defines <target>, and keep OUTPUT outside DIR (the tool
# would otherwise collect its previous output as a capsule).
function(podwright_add_capsules target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR;OUTPUT" "")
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
  _podwright_absolute(output "${arg_OUTPUT}" "${CMAKE_CURRENT_BINARY_DIR}")
  _podwright_tree_depends(depends "${dir}")

  add_custom_command(
    OUTPUT "${output}"
    COMMAND podwright::podwright "${dir}" "${output}"
    DEPENDS podwright::podwright ${depends}
    COMMENT "Generating capsule directory ${output}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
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
  _podwright_absolute(output "${arg_OUTPUT}" "${CMAKE_CURRENT_BINARY_DIR}")
  _podwright_tree_depends(depends "${dir}")

  add_custom_command(
    OUTPUT "${output}"
    COMMAND podwright::podwright --manifest "${dir}" "${output}"
    DEPENDS podwright::podwright ${depends}
    COMMENT "Writing block manifest ${output}"
    VERBATIM)
  set(all)
  if(arg_ALL)
    set(all ALL)
  endif()
  add_custom_target(${target} ${all} DEPENDS "${output}")
endfunction()
