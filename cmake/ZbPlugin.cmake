# zb_add_plugin(NAME SOURCES ... [LIBRARIES ...] [OUTPUT_DIRECTORY dir])
# A plug-in file: a MODULE named NAME.zbplug that exports its resident tag
# alone and links the frame statically.
function(zb_add_plugin name)
  cmake_parse_arguments(PLUGIN "" "OUTPUT_DIRECTORY" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT PLUGIN_OUTPUT_DIRECTORY)
    set(PLUGIN_OUTPUT_DIRECTORY ${ZB_PLUGIN_DIR})
  endif()
  zb_add_loadable(${name} ${name}.zbplug ${PLUGIN_OUTPUT_DIRECTORY} "${PLUGIN_SOURCES}" zb_frame ${PLUGIN_LIBRARIES})
  if(PLUGIN_OUTPUT_DIRECTORY STREQUAL ZB_PLUGIN_DIR)
    set_property(GLOBAL APPEND PROPERTY ZB_PLUGIN_TARGETS ${name})
    install(TARGETS ${name} LIBRARY DESTINATION Plugins)
  endif()
endfunction()

# zb_add_engine_module(TARGET FILE file-name SOURCES ... [LIBRARIES ...] [OUTPUT_DIRECTORY dir])
# An engine module: a MODULE named as the bridges load it ("ZBPSF.bin") in
# the player's data folder, exporting its entry (zb_module_entry) alone. It
# reaches the platform only through the exec interface its entry is handed.
function(zb_add_engine_module target)
  cmake_parse_arguments(MODULE "" "FILE;OUTPUT_DIRECTORY" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT MODULE_OUTPUT_DIRECTORY)
    set(MODULE_OUTPUT_DIRECTORY ${ZB_DATA_DIR})
  endif()
  zb_add_loadable(${target} ${MODULE_FILE} ${MODULE_OUTPUT_DIRECTORY} "${MODULE_SOURCES}" zb_engine_protocol
    ${MODULE_LIBRARIES})
  if(MODULE_OUTPUT_DIRECTORY STREQUAL ZB_DATA_DIR)
    set_property(GLOBAL APPEND PROPERTY ZB_ENGINE_MODULE_TARGETS ${target})
    install(TARGETS ${target} LIBRARY DESTINATION Plugins/data)
  endif()
endfunction()

# zb_add_loadable(TARGET FILE DIRECTORY SOURCES LIBRARIES...)
# What every loadable file shares: a MODULE written as DIRECTORY/FILE from
# which nothing but the exported entry leaves, and in which nothing may stay
# undefined.
function(zb_add_loadable target file directory sources)
  add_library(${target} MODULE ${sources})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${file} LIBRARY_OUTPUT_DIRECTORY ${directory})
  target_link_libraries(${target} PRIVATE ${ARGN})
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL)
  # clang links a sanitizer's runtime into programs alone (a program on its
  # shared ThreadSanitizer runtime crashes as it starts, with clang 14): in
  # those builds a loadable file leaves its calls into the runtime to the
  # program that loads it. The other builds keep the check.
  if(NOT ZB_FUZZ AND NOT (ZB_TSAN AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${target} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
