# Precompiled headers. The headers that most sources include and that take a good part of their
# compile time to read (the standard library, {fmt}, nlohmann/json, simdjson; GoogleTest for the tests) are
# precompiled once per build, and the project's libraries, programs and tests reuse them:
#
#   quennet_use_pch(<target> libraries)   cmake/pch/libraries.hpp: quennet_area libraries, programs
#   quennet_use_pch(<target> tests)       cmake/pch/tests.hpp: quennet_test executables, test helpers
#
# A precompiled header serves a source only when the source's flags match those it was made with:
# GCC checks the macros the header reads (-pthread defines one; {fmt}'s and simdjson's CMake
# packages define others). So each header is precompiled once per set of such flags among its
# users, by an object library of its own (quennet_pch_<header>[_<n>]).
# A source that the precompiled header does not fit (-Winvalid-pch says so) reads the headers as
# usual: slower, never different. QUENNET_PCH=OFF builds without them, which also shows a source
# that leaves out an include it needs.
option(QUENNET_PCH "Precompile the headers most sources include" ON)

set(QUENNET_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# The compile options and definitions that <target>'s libraries hand down to it: those of its own
# link libraries and, from there on, of their public ones. Of the definitions, only those that the
# precompiled headers read count: {fmt}'s, nlohmann/json's, simdjson's and GoogleTest's.
function(quennet_inherited_compile_flags target options_var definitions_var)
  set(flags "")
  set(definitions "")
  set(seen "")
  get_target_property(queue ${target} LINK_LIBRARIES)
  if(NOT queue)
    set(queue "")
  endif()
  while(queue)
    list(POP_FRONT queue lib)
    if(lib MATCHES "^\\$<LINK_ONLY:" OR NOT TARGET "${lib}" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(lib_options ${lib} INTERFACE_COMPILE_OPTIONS)
    if(lib_options)
      list(APPEND flags ${lib_options})
    endif()
    get_target_property(lib_definitions ${lib} INTERFACE_COMPILE_DEFINITIONS)
    if(lib_definitions)
      list(FILTER lib_definitions INCLUDE REGEX "^(FMT_|SIMDJSON_|GTEST_)|JSON_")
      list(APPEND definitions ${lib_definitions})
    endif()
    get_target_property(lib_links ${lib} INTERFACE_LINK_LIBRARIES)
    if(lib_links)
      list(APPEND queue ${lib_links})
    endif()
  endwhile()
  list(REMOVE_DUPLICATES flags)
  list(SORT flags)
  list(REMOVE_DUPLICATES definitions)
  list(SORT definitions)
  set(${options_var} "${flags}" PARENT_SCOPE)
  set(${definitions_var} "${definitions}" PARENT_SCOPE)
endfunction()

# quennet_use_pch(<target> libraries|tests): <target>'s sources start from the precompiled header
# cmake/pch/<kind>.hpp, made with the compile options its libraries give it. The header is chosen at
# the end of the configure step, when every target's libraries are known. Where most sources include
# none of those headers (loading a precompiled header costs about a second per source), the
# target's QUENNET_PCH property set to "none" keeps them without:
#   set_target_properties(<target> PROPERTIES QUENNET_PCH none)
function(quennet_use_pch target kind)
  if(QUENNET_PCH)
    set_target_properties(${target} PROPERTIES QUENNET_PCH ${kind})
    set_property(GLOBAL APPEND PROPERTY QUENNET_PCH_USERS ${target})
  endif()
endfunction()

function(quennet_assign_pch)
  get_property(users GLOBAL PROPERTY QUENNET_PCH_USERS)
  foreach(target ${users})
    get_target_property(kind ${target} QUENNET_PCH)
    if(kind STREQUAL "none")
      continue()
    endif()
    # The flags that decide whether a precompiled header fits a source: its libraries' options and
    # definitions (-pthread, FMT_SHARED, SIMDJSON_THREADS_ENABLED...) and the target's own options;
    # one header is made per set of them. The target's own definitions (test paths and the like)
    # are not read by the header.
    quennet_inherited_compile_flags(${target} options definitions)
    get_target_property(own_options ${target} COMPILE_OPTIONS)
    if(own_options)
      list(REMOVE_ITEM own_options ${QUENNET_WARNINGS})
      list(APPEND options ${own_options})
    endif()
    # A definition given as an option (GoogleTest's) counts as the definitions above do.
    set(definition_options ${options})
    list(FILTER definition_options INCLUDE REGEX "^-D(FMT_|SIMDJSON_|GTEST_|JSON_)")
    list(TRANSFORM definition_options REPLACE "^-D" "")
    list(APPEND definitions ${definition_options})
    list(REMOVE_DUPLICATES definitions)
    list(SORT definitions)
    list(FILTER options EXCLUDE REGEX "^-D")
    list(REMOVE_DUPLICATES options)
    list(SORT options)
    string(JOIN " " signature "options:" ${options} "definitions:" ${definitions})
    get_property(owners GLOBAL PROPERTY QUENNET_PCH_OWNERS_${kind})
    set(owner "")
    set(n 0)
    foreach(candidate ${owners})
      get_target_property(candidate_signature ${candidate} QUENNET_PCH_SIGNATURE)
      if(candidate_signature STREQUAL signature)
        set(owner ${candidate})
      endif()
      math(EXPR n "${n} + 1")
    endforeach()
    if(NOT owner)
      set(owner quennet_pch_${kind})
      if(n GREATER 0)
        set(owner quennet_pch_${kind}_${n})
      endif()
      add_library(${owner} OBJECT ${QUENNET_PCH_DIR}/pch_owner.cpp)
      set_target_properties(${owner} PROPERTIES QUENNET_PCH_SIGNATURE "${signature}")
      target_compile_options(${owner} PRIVATE ${QUENNET_WARNINGS} ${options})
      target_compile_definitions(${owner} PRIVATE ${definitions})
      # The header libraries' folders only: their definitions are in the flags above, where the
      # users have them.
      set(header_libraries fmt::fmt nlohmann_json::nlohmann_json simdjson::simdjson)
      if(kind STREQUAL "tests")
        list(APPEND header_libraries GTest::gtest)
      endif()
      foreach(lib ${header_libraries})
        target_include_directories(${owner} SYSTEM PRIVATE $<TARGET_PROPERTY:${lib},INTERFACE_INCLUDE_DIRECTORIES>)
      endforeach()
      target_precompile_headers(${owner} PRIVATE ${QUENNET_PCH_DIR}/${kind}.hpp)
      set_property(GLOBAL APPEND PROPERTY QUENNET_PCH_OWNERS_${kind} ${owner})
    endif()
    target_precompile_headers(${target} REUSE_FROM ${owner})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Winvalid-pch)
    endif()
  endforeach()
endfunction()

if(QUENNET_PCH)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quennet_assign_pch)
endif()
