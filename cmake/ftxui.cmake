# Where find_package(ftxui CONFIG) finds FTXUI (ftxui::screen, ftxui::dom, ftxui::component), built by
# our scripts before any configure: for Linux scripts/ftxui.sh (run by scripts/install-deps.sh) into its
# cache, for Windows scripts/windows-deps.sh into the dependency prefix that cmake/mingw-w64.cmake
# already searches. Nothing is fetched or built here: the Linux prefix is only asked for.
#
# QUENNET_FTXUI_PREFIX names another prefix (a Linux build of FTXUI made elsewhere).
if(NOT WIN32)
  set(QUENNET_FTXUI_PREFIX "" CACHE PATH "Prefix with a Linux build of FTXUI (default: scripts/ftxui.sh's)")
  set(quennet_ftxui_prefix "${QUENNET_FTXUI_PREFIX}")
  if(NOT quennet_ftxui_prefix)
    execute_process(COMMAND "${CMAKE_CURRENT_LIST_DIR}/../scripts/ftxui.sh" linux-prefix
                    OUTPUT_VARIABLE quennet_ftxui_prefix ERROR_VARIABLE quennet_ftxui_error
                    RESULT_VARIABLE quennet_ftxui_status OUTPUT_STRIP_TRAILING_WHITESPACE
                    ERROR_STRIP_TRAILING_WHITESPACE)
    if(NOT quennet_ftxui_status EQUAL 0)
      message(FATAL_ERROR "${quennet_ftxui_error}")
    endif()
  endif()
  # A package found earlier in another prefix (an older build of the script) is looked up again.
  if(ftxui_DIR AND NOT ftxui_DIR STREQUAL "${quennet_ftxui_prefix}/lib/cmake/ftxui")
    unset(ftxui_DIR CACHE)
  endif()
  list(PREPEND CMAKE_PREFIX_PATH "${quennet_ftxui_prefix}")
endif()
