# The layers of the project: every folder of libraries and programs with the
# folders it builds on directly. A folder may include the headers and link
# the targets of the folders it builds on, and of theirs all the way down,
# and of nothing else, so that dependencies run one way. "qt" and "curl"
# stand for the outside libraries of the same name. A file or target belongs
# to the deepest folder named here. tests/ is no layer: each test folder uses
# what it tests.
set(VELMORA_LAYERS
  "platform:"
  "platform/http:platform curl"
  "platform/qt:platform qt"
  "common:"
  "image:platform common"
  "stars:image"
  "catalog:image platform/http"
  "pipeline:stars catalog"
  "app/core:pipeline"
  "app/headless:app/core"
  "app/ui:app/core platform/qt"
  "centroid:platform common"
  "centroid/bench:centroid tools/skygen"
  "reduction:platform common"
  "reduction/bench:reduction"
  "linefilter:platform common"
  "tools/skygen:platform"
  "tools/screenshot:app/ui"
  "benchmarks:stars"
  # The matching benchmark runs the matching command's passes and acceptance;
  # the finding benchmark the star search on the sky generator's frames.
  "benchmarks/stars:app/core tools/skygen"
  # The chain benchmark's helpers run the chain's first steps one at a time.
  "benchmarks/chain:app/headless"
  "fuzz:app/core centroid reduction linefilter")

# The layer (a folder of VELMORA_LAYERS) of a path relative to the source
# root, in out_var; empty when no layer holds it.
function(velmora_layer_of path out_var)
  set(best "")
  foreach(entry IN LISTS VELMORA_LAYERS)
    string(REGEX REPLACE ":.*" "" folder "${entry}")
    string(LENGTH "${folder}" length)
    string(LENGTH "${best}" best_length)
    if((path STREQUAL folder OR path MATCHES "^${folder}/") AND length GREATER best_length)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out_var} "${best}" PARENT_SCOPE)
endfunction()

# The layer of a target, in out_var: that of its first source file (a folder
# may build targets from its subfolders), else that of the folder that makes
# it; "(<folder>)" when no layer holds it.
function(velmora_target_layer target out_var)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(place "${source_dir}")
  get_target_property(sources ${target} SOURCES)
  if(NOT sources)
    set(sources "")
  endif()
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "^\\$<")
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE)
      cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${source}" NORMALIZE inside)
      if(inside)
        set(place "${source}")
      endif()
      break()
    endif()
  endforeach()
  file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${place}")
  velmora_layer_of("${relative}" layer)
  if(layer STREQUAL "")
    get_filename_component(folder "${relative}" DIRECTORY)
    set(layer "(${folder})")
  endif()
  set(${out_var} "${layer}" PARENT_SCOPE)
endfunction()

# Writes the link graph of every target outside tests/ to file, one line a
# link: "<layer> <target> <linked layer> <linked target>". A linked target of
# the project is given with its own layer; Qt and curl as "qt" and "curl";
# other outside libraries are left out.
function(velmora_write_link_graph file)
  set(directories "${CMAKE_SOURCE_DIR}")
  set(targets "")
  while(directories)
    list(POP_FRONT directories directory)
    get_property(own DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND targets ${own})
    get_property(subdirectories DIRECTORY "${directory}" PROPERTY SUBDIRECTORIES)
    list(APPEND directories ${subdirectories})
  endwhile()
  set(lines "")
  foreach(target IN LISTS targets)
    get_target_property(source_dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}" "${source_dir}")
    if(relative MATCHES "^tests(/|$)")
      continue()
    endif()
    velmora_target_layer(${target} layer)
    get_target_property(type ${target} TYPE)
    set(links "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(linked IN LISTS links interface_links)
      if(linked MATCHES "^Qt6?::")
        list(APPEND lines "${layer} ${target} qt ${linked}")
      elseif(linked MATCHES "^CURL::")
        list(APPEND lines "${layer} ${target} curl ${linked}")
      elseif(TARGET "${linked}" AND NOT linked MATCHES "::")
        velmora_target_layer(${linked} linked_layer)
        list(APPEND lines "${layer} ${target} ${linked_layer} ${linked}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES lines)
  list(JOIN lines "\n" text)
  file(WRITE "${file}" "${text}\n")
endfunction()
