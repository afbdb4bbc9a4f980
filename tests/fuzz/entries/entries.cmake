# quennet_fuzz_entries: the fuzz target bodies as plain functions. Included by tests/fuzz (the
# libFuzzer executables) and tests/unit/fuzz_replay (the replay test); defined once.
if(NOT TARGET quennet_fuzz_entries)
  set(quennet_fuzz_entries_dir ${CMAKE_CURRENT_LIST_DIR})
  add_library(quennet_fuzz_entries STATIC
    ${quennet_fuzz_entries_dir}/stream_entry.cpp
    ${quennet_fuzz_entries_dir}/records_entry.cpp
    ${quennet_fuzz_entries_dir}/config_entry.cpp
    ${quennet_fuzz_entries_dir}/tws_entry.cpp
    ${quennet_fuzz_entries_dir}/auth_entry.cpp
    ${quennet_fuzz_entries_dir}/targets.cpp)
  target_include_directories(quennet_fuzz_entries PUBLIC ${quennet_fuzz_entries_dir})
  target_compile_options(quennet_fuzz_entries PRIVATE ${QUENNET_WARNINGS})
  target_link_libraries(quennet_fuzz_entries PUBLIC quennet_dxtrade quennet_config quennet_tws)
  quennet_use_pch(quennet_fuzz_entries libraries)
endif()
