# The libraries of the Windows build, taken from Debian's packages without
# putting the Linux include folder on the cross-compiler's path: fmt and
# nlohmann-json headers are copied to a folder of the build's own (fmt in
# header-only mode), GoogleTest is built from the sources Debian ships.

# MinGW-w64's C library gives localtime_r and gmtime_r when asked.
add_compile_definitions(_POSIX_THREAD_SAFE_FUNCTIONS)

set(SPOTWATCH_FMT_HEADERS /usr/include/fmt CACHE PATH "fmt's headers")
set(SPOTWATCH_JSON_HEADERS /usr/include/nlohmann CACHE PATH "nlohmann-json's headers")
set(SPOTWATCH_GTEST_SOURCES /usr/src/googletest CACHE PATH "GoogleTest's sources")

set(SPOTWATCH_WINDOWS_INCLUDE ${CMAKE_BINARY_DIR}/include)
file(REMOVE_RECURSE ${SPOTWATCH_WINDOWS_INCLUDE})
file(COPY ${SPOTWATCH_FMT_HEADERS} ${SPOTWATCH_JSON_HEADERS}
     DESTINATION ${SPOTWATCH_WINDOWS_INCLUDE})

add_library(fmt::fmt INTERFACE IMPORTED)
target_include_directories(fmt::fmt INTERFACE ${SPOTWATCH_WINDOWS_INCLUDE})
target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json INTERFACE ${SPOTWATCH_WINDOWS_INCLUDE})

set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
add_subdirectory(${SPOTWATCH_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/obj/googletest EXCLUDE_FROM_ALL)
target_compile_options(gtest PRIVATE -Wno-error)
target_compile_options(gtest_main PRIVATE -Wno-error)
# GoogleTest names its targets GTest::gtest and GTest::gtest_main itself.

# The zip for Windows users: spotwatch.exe, the sample configuration with a
# Windows path, and a short README (ninja -C build-windows spotwatch-zip).
# The files sit at the top of the zip: Explorer's "Extract All" puts them in
# a folder named after the zip.
set(SPOTWATCH_ZIP_DIR ${CMAKE_BINARY_DIR}/zip)
set(SPOTWATCH_ZIP ${CMAKE_BINARY_DIR}/spotwatch-${SPOTWATCH_VERSION}-windows-x64.zip)
file(READ ${CMAKE_SOURCE_DIR}/spotwatch.cfg.example SPOTWATCH_CFG)
set(SPOTWATCH_CFG_LINUX_LOG "ADI_FILE = r'/home/k1abc/logs/cw.adi' # your ADIF contact log (or -a)")
set(SPOTWATCH_CFG_WINDOWS_LOG "ADI_FILE = r'C:\\Users\\k1abc\\Documents\\Logs\\cw.adi'  # your ADIF log (or -a)")
string(FIND "${SPOTWATCH_CFG}" "${SPOTWATCH_CFG_LINUX_LOG}" SPOTWATCH_CFG_AT)
if(SPOTWATCH_CFG_AT EQUAL -1)
  message(FATAL_ERROR "spotwatch.cfg.example no longer has the line\n  ${SPOTWATCH_CFG_LINUX_LOG}\n"
                      "that the Windows sample replaces; update cmake/windows.cmake.")
endif()
string(REPLACE "${SPOTWATCH_CFG_LINUX_LOG}" "${SPOTWATCH_CFG_WINDOWS_LOG}" SPOTWATCH_CFG
       "${SPOTWATCH_CFG}")
file(WRITE ${CMAKE_BINARY_DIR}/spotwatch.cfg.example "${SPOTWATCH_CFG}")
add_custom_command(
  OUTPUT ${SPOTWATCH_ZIP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${SPOTWATCH_ZIP_DIR} ${SPOTWATCH_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SPOTWATCH_ZIP_DIR}
  COMMAND ${CMAKE_STRIP} -o ${SPOTWATCH_ZIP_DIR}/spotwatch.exe $<TARGET_FILE:spotwatch>
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/spotwatch.cfg.example
          ${CMAKE_SOURCE_DIR}/doc/README-Windows.txt ${SPOTWATCH_ZIP_DIR}
  COMMAND ${CMAKE_COMMAND} -E chdir ${SPOTWATCH_ZIP_DIR}
          ${CMAKE_COMMAND} -E tar cf ${SPOTWATCH_ZIP} --format=zip
          spotwatch.exe spotwatch.cfg.example README-Windows.txt
  DEPENDS spotwatch ${CMAKE_BINARY_DIR}/spotwatch.cfg.example ${CMAKE_SOURCE_DIR}/doc/README-Windows.txt
  COMMENT "Packing ${SPOTWATCH_ZIP}")
add_custom_target(spotwatch-zip ALL DEPENDS ${SPOTWATCH_ZIP})
