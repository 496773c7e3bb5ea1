# Tests of the Windows build, run by ctest through wine (the cross-compiling emulator).

# GoogleTest compiled for mingw from Debian's packaged source.
if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
foreach(lib gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# The portable core's own unit tests: every native/<dir>/*_test.cpp beside a library quorvel_<dir>,
# one executable and one CTest entry (portable_<dir>) per library so wine starts few processes
# (discovering each case under wine would start one per case). The Brotli encoder that the origin
# tests compress with comes from the same sources as the program's decoder.
file(GLOB portable_test_files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/native/*/*_test.cpp)
set(portable_dirs)
foreach(file IN LISTS portable_test_files)
  get_filename_component(dir ${file} DIRECTORY)
  get_filename_component(dir ${dir} NAME)
  list(APPEND portable_dirs ${dir})
endforeach()
list(REMOVE_DUPLICATES portable_dirs)
foreach(dir IN LISTS portable_dirs)
  if(NOT TARGET quorvel_${dir})
    message(FATAL_ERROR "native/${dir} has tests but no library quorvel_${dir} to link them to")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/native/${dir}/*_test.cpp)
  # The dispatcher cases are written against the Linux app origin; the Windows origin's
  # permission checks are covered by windows_platform_test.
  list(FILTER tests EXCLUDE REGEX "/dispatcher_test\\.cpp$")
  add_executable(win_${dir}_test ${tests})
  target_link_libraries(win_${dir}_test PRIVATE quorvel_${dir} quorvel_brotlienc GTest::gmock GTest::gtest_main)
  add_test(NAME portable_${dir} COMMAND win_${dir}_test)
endforeach()
# Wine sees the build machine's root as drive Z:.
target_compile_definitions(win_bridge_test PRIVATE
  LINK_INTERCEPTOR_JS="Z:${PROJECT_SOURCE_DIR}/native/bridge/link_interceptor.js"
  UI_SOURCE_DIR="Z:${PROJECT_SOURCE_DIR}/ui/src")

set(test_gen ${CMAKE_CURRENT_BINARY_DIR}/test-gen)
file(MAKE_DIRECTORY ${test_gen})
set(QUORVEL_NOALPHA_ICO ${test_gen}/noalpha.ico)
set(QUORVEL_MONO_ICO ${test_gen}/mono.ico)
add_custom_command(
  OUTPUT ${QUORVEL_NOALPHA_ICO} ${QUORVEL_MONO_ICO}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_ico.py noalpha ${QUORVEL_NOALPHA_ICO}
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_ico.py mono ${QUORVEL_MONO_ICO}
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_ico.py
  VERBATIM)
set(QUORVEL_APP_RC ${gen}/app.rc)
configure_file(test_icons.rc.in ${test_gen}/test_icons.rc @ONLY)
set_source_files_properties(${test_gen}/test_icons.rc PROPERTIES OBJECT_DEPENDS "${QUORVEL_NOALPHA_ICO};${QUORVEL_MONO_ICO};${QUORVEL_APP_ICO};${QUORVEL_APP_MANIFEST}")
# What the 32 px image of group 32512 must load as, decoded here from the PNG itself.
add_custom_command(
  OUTPUT ${test_gen}/expected_icon.h
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/make_ico.py pixels
          ${PROJECT_SOURCE_DIR}/native/icons/icon-32.png ${test_gen}/expected_icon.h
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/make_ico.py ${PROJECT_SOURCE_DIR}/native/icons/icon-32.png
  VERBATIM)
add_custom_target(quorvel_win32_test_icons DEPENDS ${QUORVEL_NOALPHA_ICO} ${QUORVEL_MONO_ICO} ${test_gen}/expected_icon.h)

# A second program for the tests that need two processes; it carries the same resources.
add_executable(quorvel_win_probe probe_main.cpp $<TARGET_OBJECTS:quorvel_win32_resources>)
target_link_libraries(quorvel_win_probe PRIVATE quorvel_win32)

add_executable(windows_platform_test windows_platform_test.cpp ${test_gen}/test_icons.rc)
add_dependencies(windows_platform_test quorvel_win32_test_icons quorvel_win32_icon quorvel_win_probe)
target_include_directories(windows_platform_test PRIVATE ${test_gen} ${PROJECT_SOURCE_DIR}/tests/windows)
target_link_libraries(windows_platform_test PRIVATE quorvel_win32 GTest::gtest_main)

# A fake xdg-open first in PATH records what wine's shell hands to the desktop.
set(fake_bin ${CMAKE_CURRENT_BINARY_DIR}/fake-bin)
file(MAKE_DIRECTORY ${fake_bin})
file(WRITE ${fake_bin}/xdg-open "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$QUORVEL_XDG_OPEN_LOG\"\n")
file(CHMOD ${fake_bin}/xdg-open PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_test(NAME windows_platform COMMAND windows_platform_test)
set_tests_properties(windows_platform PROPERTIES
  ENVIRONMENT "PATH=${fake_bin}:$ENV{PATH};QUORVEL_XDG_OPEN_LOG=${CMAKE_CURRENT_BINARY_DIR}/xdg-open.log"
  TIMEOUT 600)

# Base classes for the test doubles of the web view's COM objects, generated from the SDK header.
set(com_interfaces ICoreWebView2Environment ICoreWebView2Controller ICoreWebView2_11 ICoreWebView2Settings6
    ICoreWebView2WebResourceRequestedEventArgs ICoreWebView2WebResourceRequest ICoreWebView2WebResourceResponse
    ICoreWebView2NavigationStartingEventArgs ICoreWebView2NewWindowRequestedEventArgs
    ICoreWebView2WebMessageReceivedEventArgs ICoreWebView2ProcessFailedEventArgs
    ICoreWebView2ContextMenuRequestedEventArgs ICoreWebView2ContextMenuItemCollection ICoreWebView2ContextMenuItem
    ICoreWebView2ContextMenuTarget ICoreWebView2DownloadStartingEventArgs)
set(tests_dir ${PROJECT_SOURCE_DIR}/tests/windows)
add_custom_command(
  OUTPUT ${test_gen}/webview2_stubs.hpp
  COMMAND ${Python3_EXECUTABLE} ${tests_dir}/make_com_stubs.py ${WEBVIEW2_HEADER_DIR}/WebView2.h
          ${test_gen}/webview2_stubs.hpp ${com_interfaces}
  DEPENDS ${tests_dir}/make_com_stubs.py ${WEBVIEW2_HEADER_DIR}/WebView2.h
  VERBATIM)
add_custom_target(quorvel_webview2_stubs DEPENDS ${test_gen}/webview2_stubs.hpp)

add_executable(webview2_host_test ${tests_dir}/webview2_host_test.cpp)
add_dependencies(webview2_host_test quorvel_webview2_stubs)
target_include_directories(webview2_host_test PRIVATE ${test_gen} ${tests_dir})
target_link_libraries(webview2_host_test PRIVATE quorvel_webview2_host quorvel_brotlienc GTest::gmock GTest::gtest_main)
add_test(NAME webview2_host COMMAND webview2_host_test)

# The real program, started with no web-view runtime present: at 100 % and at 150 % scaling.
add_executable(quorvel_exe_test ${tests_dir}/quorvel_exe_test.cpp)
add_dependencies(quorvel_exe_test quorvel)
target_link_libraries(quorvel_exe_test PRIVATE quorvel_win32 GTest::gtest)
add_test(NAME quorvel_exe COMMAND quorvel_exe_test)
add_test(NAME quorvel_exe_144dpi COMMAND quorvel_exe_test)
set_tests_properties(quorvel_exe_144dpi PROPERTIES ENVIRONMENT "QUORVEL_EXPECT_DPI=144")
set_tests_properties(quorvel_exe quorvel_exe_144dpi webview2_host PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
