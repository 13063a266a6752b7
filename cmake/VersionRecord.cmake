# The version record: a header with the project's four version numbers, and a small
# object that puts them into section ".vantorel_version" of every program and shared
# library (platform/version reads it back from a file).

configure_file(${CMAKE_CURRENT_LIST_DIR}/BuildVersion.h.in
               ${PROJECT_BINARY_DIR}/generated/platform/version/BuildVersion.h @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/VersionRecord.cpp.in
               ${PROJECT_BINARY_DIR}/generated/VersionRecord.cpp @ONLY)

add_library(vt_version_record OBJECT ${PROJECT_BINARY_DIR}/generated/VersionRecord.cpp)
target_include_directories(vt_version_record PRIVATE ${PROJECT_SOURCE_DIR}
                           ${PROJECT_BINARY_DIR}/generated)
target_compile_options(vt_version_record PRIVATE ${VANTOREL_WARNINGS})
set_target_properties(vt_version_record PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Called once every component is added: links the record into each binary target
# of the build, whichever folder made it.
function(vantorel_embed_version_records)
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:vt_version_record>)
      endif()
    endforeach()
  endwhile()
endfunction()
