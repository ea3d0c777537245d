# Runs the layer check on a small tree with one fault of every kind, then on
# the same tree without them.
#   cmake -DCHECK=<check_layers.cmake> -DWORK_DIR=<scratch folder> -P check_finds_faults.cmake
cmake_minimum_required(VERSION 3.25)

function(write_tree root)
  file(REMOVE_RECURSE "${root}")
  file(WRITE "${root}/image/pixels.h" "#pragma once\n")
  file(WRITE "${root}/image/pixels.cpp" "#include \"pixels.h\"\n\n#include <vector>\n")
  file(WRITE "${root}/stars/finder.h" "#pragma once\n#include \"image/pixels.h\"\n")
  file(WRITE "${root}/common/stats.h" "#pragma once\n")
  file(WRITE "${root}/common/stats.cpp" "#include \"stats.h\"\n\n#include <cmath>\n")
  file(WRITE "${root}/centroid/fit.cpp" "#include \"common/stats.h\"\n")
  file(WRITE "${root}/tests/image/pixels_test.cpp" "#include \"stars/finder.h\"\n#include <QString>\n")
  # A build folder is no source.
  file(WRITE "${root}/build/CMakeCache.txt" "")
  file(WRITE "${root}/build/moc_panel.cpp" "#include <QWidget>\n#include \"stars/finder.h\"\n")
  file(WRITE "${root}/links.txt" "stars velmora_stars image velmora_image\nimage velmora_image platform velmora_platform\n")
endfunction()

function(run_check root out_result out_output)
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} -DLINK_GRAPH=${root}/links.txt
                          -P ${CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(clean "${WORK_DIR}/clean")
write_tree("${clean}")
run_check("${clean}" result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "A tree that keeps its layers was refused:\n${output}")
endif()

set(faulty "${WORK_DIR}/faulty")
write_tree("${faulty}")
file(APPEND "${faulty}/image/pixels.cpp" "#include \"stars/finder.h\"\n")
file(APPEND "${faulty}/common/stats.cpp" "#include <QString>\n")
file(APPEND "${faulty}/common/stats.cpp" "#include <curl/curl.h>\n")
file(APPEND "${faulty}/centroid/fit.cpp" "#include \"image/pixels.h\"\n")
file(WRITE "${faulty}/widgets/panel.cpp" "\n")
file(APPEND "${faulty}/links.txt" "image velmora_image stars velmora_stars\n"
                                  "common velmora_common qt Qt6::Core\n"
                                  "(samples) sample_night platform velmora_platform\n")
run_check("${faulty}" result output)
set(expected
    "image/pixels.cpp \\(image\\) includes stars/finder.h \\(stars\\)"
    "common/stats.cpp \\(common\\) includes <QString> \\(qt\\)"
    "common/stats.cpp \\(common\\) includes <curl/curl.h> \\(curl\\)"
    "centroid/fit.cpp \\(centroid\\) includes image/pixels.h \\(image\\)"
    "widgets/panel.cpp is in no layer"
    "target velmora_image \\(image\\) links velmora_stars \\(stars\\)"
    "target velmora_common \\(common\\) links Qt6::Core \\(qt\\)"
    "target sample_night in \\(samples\\) is in no layer")
if(result EQUAL 0)
  message(FATAL_ERROR "The faulty tree passed:\n${output}")
endif()
set(missing "")
foreach(fault IN LISTS expected)
  if(NOT output MATCHES "${fault}")
    string(APPEND missing "  ${fault}\n")
  endif()
endforeach()
string(REGEX MATCHALL "\n    [^\n]+" reported "${output}")
list(LENGTH reported reported_count)
list(LENGTH expected expected_count)
if(NOT missing STREQUAL "" OR NOT reported_count EQUAL expected_count)
  message(FATAL_ERROR "Expected ${expected_count} faults, not found:\n${missing}Output:\n${output}")
endif()
message(STATUS "All ${expected_count} faults found")
